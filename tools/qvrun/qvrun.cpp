// qvrun: a scripted headless run of the simulator. It drives the frame
// loop's own start-up, frame step, statistics and release on an offscreen
// 320 x 240 16-bit surface under SDL's dummy video driver, with a fixed
// frame time and key events from a script, and prints the simulator's
// closing statistics; on request also per-frame telemetry, a hash of every
// frame's pixels and BMP images of chosen frames. The same script and frame
// time give the same output byte for byte.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "tools/common/track.h"
#include "tools/qvrun/script.h"

namespace {

constexpr double defaultframetime = 0.02;  // s, 50 frames a second
constexpr double progressdelay = 2;        // s of wall time before progress shows
constexpr double progressstep = 1;         // s of wall time between progress lines
constexpr int usageerror = 2;              // exit status of a bad command line

// FNV-1a, 64 bits.
constexpr uint64_t fnvoffset = 14695981039346656037ull;
constexpr uint64_t fnvprime = 1099511628211ull;

constexpr const char* usage =
    "usage: qvrun [options] FRAMES\n"
    "Runs the simulator's frame loop headless on tracks/track5 of the working\n"
    "directory for FRAMES frames (fewer when the script quits) and prints the\n"
    "closing statistics.\n"
    "  -C DIR    working directory holding tracks/ (default: the current one)\n"
    "  -t SECS   fixed frame time in seconds (default 0.02)\n"
    "  -s FILE   key script, lines 'FRAME down|up KEY', '@SECONDS down|up KEY'\n"
    "            or 'FRAME quit'; KEY: space right left lshift lctrl lalt;\n"
    "            '#' begins a comment\n"
    "  -T FILE   per-frame telemetry (CSV) to FILE ('-': standard output)\n"
    "  -H FILE   FNV-1a 64 hash of every frame's pixels to FILE ('-' likewise)\n"
    "  -b LIST   save the frames of LIST (e.g. 1,50,200) as BMP images\n"
    "  -o PREFIX path prefix of the images (default 'frame'): PREFIX000050.bmp\n"
    "  -q        no progress on standard error\n"
    "  -h        this text\n"
    "Paths are taken relative to the directory qvrun starts in.\n";

struct options {
    int64_t frames = 0;
    float frametime = static_cast<float>(defaultframetime);
    std::string dir, script, telemetry, hashes, imageprefix = "frame";
    std::set<int64_t> images;
    bool quiet = false;
};

int badusage(const std::string& why)
{
    std::fprintf(stderr, "qvrun: %s\n%s", why.c_str(), usage);
    return usageerror;
}

bool framenumber(const char* text, int64_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1)
        return false;
    value = v;
    return true;
}

bool framelist(const char* text, std::set<int64_t>& frames)
{
    std::string list = text;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        int64_t f;
        if (!framenumber(list.substr(start, comma - start).c_str(), f))
            return false;
        frames.insert(f);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Paths of the command line stay relative to where qvrun started, whatever
// -C changes to.
std::string fromstart(const std::string& path)
{
    return path.empty() || path == "-" ? path : std::filesystem::absolute(path).string();
}

// 0 when the command line is sound, else the exit status to end with.
int parse(int argc, char** argv, options& o)
{
    int c;
    while ((c = getopt(argc, argv, "C:t:s:T:H:b:o:qh")) != -1) {
        switch (c) {
        case 'C':
            o.dir = optarg;
            break;
        case 't': {
            char* end = nullptr;
            const double t = std::strtod(optarg, &end);
            if (*end != '\0' || !(t > 0 && t < 1e6))
                return badusage(std::string("'") + optarg + "' is not a frame time in seconds");
            o.frametime = static_cast<float>(t);
            break;
        }
        case 's':
            o.script = fromstart(optarg);
            break;
        case 'T':
            o.telemetry = fromstart(optarg);
            break;
        case 'H':
            o.hashes = fromstart(optarg);
            break;
        case 'b':
            if (!framelist(optarg, o.images))
                return badusage(std::string("'") + optarg + "' is not a list of frame numbers");
            break;
        case 'o':
            o.imageprefix = fromstart(optarg);
            break;
        case 'q':
            o.quiet = true;
            break;
        case 'h':
            std::fputs(usage, stdout);
            std::exit(0);
        default:
            return badusage("unknown option");
        }
    }
    if (optind != argc - 1)
        return badusage("give the number of frames");
    if (!framenumber(argv[optind], o.frames))
        return badusage(std::string("'") + argv[optind] + "' is not a number of frames");
    return 0;
}

struct outclose {
    void operator()(std::FILE* f) const
    {
        if (f != stdout)
            std::fclose(f);
    }
};
using outfile = std::unique_ptr<std::FILE, outclose>;

// An output file of the command line, standard output for '-'; none when
// not asked for. False when it cannot be written.
bool openout(const std::string& path, outfile& out)
{
    if (path.empty())
        return true;
    out.reset(path == "-" ? stdout : std::fopen(path.c_str(), "w"));
    if (!out)
        std::fprintf(stderr, "qvrun: cannot write '%s'\n", path.c_str());
    return out != nullptr;
}

// FNV-1a 64 over the screen's pixel words in row order, each word as two
// bytes, low byte first.
uint64_t framehash(SDL_Surface* screen)
{
    if (SDL_MUSTLOCK(screen))
        SDL_LockSurface(screen);
    uint64_t h = fnvoffset;
    const auto* pixels = static_cast<const uint8_t*>(screen->pixels);
    for (int k = 0; k < screen->h; k++) {
        const auto* row = reinterpret_cast<const uint16_t*>(pixels + k * screen->pitch);
        for (int j = 0; j < screen->w; j++)
            for (const int byte : {row[j] & 0xff, row[j] >> 8}) {
                h ^= static_cast<uint64_t>(byte);
                h *= fnvprime;
            }
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    return h;
}

// The traffic car nearest to the viewer: its index, 0 without traffic.
int nearestcar(const loopstate& s, double& distance)
{
    int nearest = 0;
    distance = 0;
    for (int i = s.count - 2 * s.ntraffic + 1; i <= s.count; i++) {
        const objrec& car = s.objects[i];
        const double d =
            std::sqrt(car.fx[0] * car.fx[0] + car.fy[0] * car.fy[0] + car.fz[0] * car.fz[0]);
        if (nearest == 0 || d < distance) {
            nearest = i;
            distance = d;
        }
    }
    return nearest;
}

// The state at the end of a frame: the run time, the driving state after
// the driving step, this frame's road answer (status, the piece that gave
// it, the correction), the jumps since start-up, and the nearest car with
// the distance of its origin.
void telemetryrow(std::FILE* f, int64_t frame, const loopstate& s)
{
    double cardist;
    const int car = nearestcar(s, cardist);
    const drivestate& d = s.drive;
    // %.9g writes every float exactly enough to read it back.
    std::fprintf(f, "%lld,%.9g,%.9g,%.9g,%d,%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d,%d,%.9g\n",
                 static_cast<long long>(frame), s.elapsed, d.speed, d.steer, d.dir, s.status,
                 s.piece, s.dx, s.dy, s.dz, s.roll, s.pitch, s.slope, s.teleports, car, cardist);
}

// Shows the frame reached on standard error once a run has taken a while.
struct progress {
    using clock = std::chrono::steady_clock;
    clock::time_point start = clock::now();
    double shown = -1;  // wall time of the last line, -1 before the first
    void update(int64_t frame, int64_t frames)
    {
        const double wall = std::chrono::duration<double>(clock::now() - start).count();
        if (wall < progressdelay || (shown >= 0 && wall - shown < progressstep))
            return;
        shown = wall;
        std::fprintf(stderr, "\rqvrun: frame %lld of %lld", static_cast<long long>(frame),
                     static_cast<long long>(frames));
    }
    void finish() const
    {
        if (shown >= 0)
            std::fputc('\n', stderr);
    }
};

int run(const options& o)
{
    std::string error;
    std::vector<scriptevent> events;
    if (!o.script.empty()) {
        events = readscript(o.script, o.frametime, error);
        if (!error.empty()) {
            std::fprintf(stderr, "qvrun: %s\n", error.c_str());
            return usageerror;
        }
    }
    outfile telemetry, hashes;
    if (!openout(o.telemetry, telemetry) || !openout(o.hashes, hashes))
        return 1;
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) {
        std::fprintf(stderr, "qvrun: cannot enter '%s': %s\n", o.dir.c_str(),
                     std::strerror(errno));
        return 1;
    }

    loopstate s;
    startup(s, trackpath);

    // The program picks the dummy driver itself: a run never opens a window.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Surface* screen =
        openscreen(SDL_SWSURFACE, {stderr, "qvrun: SDL: %s\n", "qvrun: SDL video mode: %s\n"});
    if (!screen)
        return 1;

    if (telemetry)
        std::fputs("frame,time,speed,steer,dir,status,piece,dx,dy,dz,roll,pitch,slope,"
                   "teleports,car,cardist\n",
                   telemetry.get());
    progress meter;
    int64_t frame = 0;
    size_t next = 0;  // the first script event not yet handled
    // The script's events of the frame, at its drain.
    const auto scriptevents = [&](const loopstate&, std::vector<SDL_Event>& drained) {
        while (next < events.size() && events[next].frame <= frame)
            drained.push_back(events[next++].event);
    };
    const framesource scripted{scriptevents, o.frametime};
    framerecord done;
    int status = 0;
    for (frame = 1; frame <= o.frames && !s.quit; frame++) {
        framestep(s, screen, scripted, done);
        if (done.drawn) {
            if (hashes)
                std::fprintf(hashes.get(), "%lld %016llx\n", static_cast<long long>(frame),
                             static_cast<unsigned long long>(framehash(screen)));
            if (o.images.count(frame)) {
                char name[32];
                std::snprintf(name, sizeof name, "%06lld.bmp", static_cast<long long>(frame));
                const std::string path = o.imageprefix + name;
                if (SDL_SaveBMP(screen, path.c_str()) != 0) {
                    std::fprintf(stderr, "qvrun: cannot write '%s'\n", path.c_str());
                    status = 1;
                    s.quit = 1;
                }
            }
        }
        if (telemetry)
            telemetryrow(telemetry.get(), frame, s);
        if (!o.quiet)
            meter.update(frame, o.frames);
    }
    meter.finish();
    for (const outfile* f : {&telemetry, &hashes})
        if (*f && std::ferror(f->get())) {
            std::fprintf(stderr, "qvrun: an output file could not be written in full\n");
            status = 1;
        }

    printstats(s);
    closeloop(s);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    options o;
    if (const int bad = parse(argc, argv, o))
        return bad;
    return guarded([&] { return run(o); });
}
