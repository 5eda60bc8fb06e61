// qvrun: runs of the simulator's frame loop outside the simulator, through
// the loop's own start-up, frame step, statistics and release.
//
// A scripted run is headless: an offscreen 320 x 240 16-bit surface under
// SDL's dummy video driver, a fixed frame time and key events from a
// script; the same script and frame time give the same output byte for
// byte. A live run is the simulator's own: its window, the real keyboard
// and the frame times of SDL's clock. Either can be recorded (recording.h),
// and a recording replayed headless, frame for frame, with the frames and
// statistics of the run recorded; or shown in a window at the recorded
// pace, or exported as a video of PNG images.
//
// Every run prints the simulator's closing statistics; on request also
// per-frame telemetry, a hash of every frame's pixels, BMP images of chosen
// frames and the time of each lap of the circuit.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "files/files.h"
#include "scene/scene.h"
#include "scene/simd.h"
#include "tools/common/track.h"
#include "tools/pilot/pilot.h"
#include "tools/qvrun/controls.h"
#include "tools/qvrun/png.h"
#include "tools/qvrun/recording.h"
#include "tools/qvrun/script.h"
#include "tools/qvrun/trial.h"

namespace {

namespace fs = std::filesystem;

constexpr double defaultframetime = 0.02;  // s, 50 frames a second
constexpr double longestframetime = 1e6;   // s
constexpr double defaultfps = 30;          // video frames per second of recorded time
constexpr double mostfps = 1000;
constexpr double progressdelay = 2;  // s of wall time before progress shows
constexpr double progressstep = 1;   // s of wall time between progress lines
constexpr int usageerror = 2;        // exit status of a bad command line

constexpr const char* usage =
    "usage: qvrun [options] FRAMES\n"
    "       qvrun --live [--record FILE] [options]\n"
    "       qvrun --replay FILE [--window] [--video DIR [--fps N]] [options]\n"
    "       qvrun --trial [--live] [--ghost FILE] [options] [FRAMES]\n"
    "       qvrun --records [-C DIR]\n"
    "Runs the simulator's frame loop on tracks/track5 of the working directory\n"
    "and prints the closing statistics: headless for FRAMES frames (fewer when\n"
    "the script quits), or live in the simulator's window until it quits, or\n"
    "as a recording made before replays it.\n"
    "  -C DIR        working directory holding tracks/ (default: the current one)\n"
    "  -t SECS       fixed frame time in seconds of a headless run (default 0.02)\n"
    "  -s FILE       key script of a headless run, lines 'FRAME down|up KEY',\n"
    "                '@SECONDS down|up KEY' or 'FRAME quit', in time order; KEY:\n"
    "                space right left lshift lctrl lalt; '#' begins a comment\n"
    "  -T FILE       per-frame telemetry (CSV) to FILE ('-': standard output)\n"
    "  -H FILE       FNV-1a 64 hash of every frame's pixels to FILE ('-' likewise)\n"
    "  -b LIST       save the frames of LIST (e.g. 1,50,200) as BMP images\n"
    "  -o PREFIX     path prefix of the images (default 'frame'): PREFIX000050.bmp\n"
    "  -q            no progress on standard error\n"
    "  --laps        the time of each lap of the circuit after the statistics\n"
    "  --live        drive in the simulator's window, with its keys and clock\n"
    "  --record FILE write the run (live or headless) to the recording FILE\n"
    "  --replay FILE run the recording FILE again, headless, and check that\n"
    "                every frame and the statistics are those recorded\n"
    "  --window      show the replay in the simulator's window at the recorded pace;\n"
    "                its keys: p pause and resume, - slower, = or + faster (a\n"
    "                quarter to eight times the recorded pace), . one frame while\n"
    "                paused, Home back to the start, n on to the next lap\n"
    "  --video DIR   export the replay as PNG images DIR/000001.png, ... of the\n"
    "                frame on screen at each instant of the video's frame rate\n"
    "  --fps N       the video's frames per second of recorded time (default 30)\n"
    "  --trial       a time trial, live or headless: the lap clock on the dashboard\n"
    "                (the lap under way, the last, the best), the ghost car of the\n"
    "                track's best lap, and a better lap kept as the best\n"
    "  --ghost FILE  race the best lap of the recording FILE in the trial\n"
    "  --records     list the best laps kept, of every track or of -C DIR's\n"
    "  --path NAME   move and draw on the code path NAME, baseline, avx2 or avx512\n"
    "                (default: the widest this processor has; every path draws the\n"
    "                same frames)\n"
    "  -h            this text\n"
    "Paths are taken relative to the directory qvrun starts in.\n";

enum class mode { scripted, live, replay };

struct options {
    mode how = mode::scripted;
    int64_t frames = 0;
    float frametime = static_cast<float>(defaultframetime);
    bool timegiven = false;
    std::string dir, script, telemetry, hashes, imageprefix = "frame";
    std::string record, replay, video, ghost;
    std::set<int64_t> images;
    double fps = defaultfps;
    bool fpsgiven = false, window = false, laps = false, quiet = false;
    bool trial = false, records = false;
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

// A number above 0 and below `most`.
bool positive(const char* text, double most, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0 && value < most;
}

// Paths of the command line stay relative to where qvrun started, whatever
// -C changes to; false after its message when they cannot (the working
// directory is gone).
bool fromstart(const char* path, std::string& out)
{
    out = path;
    return out.empty() || out == "-" || absolutepath("qvrun", path, out);
}

enum longoption {
    optlaps = 256,
    optlive,
    optrecord,
    optreplay,
    optwindow,
    optvideo,
    optfps,
    opttrial,
    optghost,
    optrecords,
    optpath
};

// The options that name a file or a directory to use, by their names: an
// empty name would leave such an option unused without a word, and is
// refused. (-o's prefix may be empty; --replay says it cannot read '').
const char* pathoption(int c)
{
    switch (c) {
    case 'C':
        return "-C";
    case 's':
        return "-s";
    case 'T':
        return "-T";
    case 'H':
        return "-H";
    case optrecord:
        return "--record";
    case optvideo:
        return "--video";
    case optghost:
        return "--ghost";
    default:
        return nullptr;
    }
}

// 0 when the command line is sound, else the exit status to end with.
int parse(int argc, char** argv, options& o)
{
    static const option longs[] = {
        {"laps", no_argument, nullptr, optlaps},
        {"live", no_argument, nullptr, optlive},
        {"record", required_argument, nullptr, optrecord},
        {"replay", required_argument, nullptr, optreplay},
        {"window", no_argument, nullptr, optwindow},
        {"video", required_argument, nullptr, optvideo},
        {"fps", required_argument, nullptr, optfps},
        {"trial", no_argument, nullptr, opttrial},
        {"ghost", required_argument, nullptr, optghost},
        {"records", no_argument, nullptr, optrecords},
        {"path", required_argument, nullptr, optpath},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "C:t:s:T:H:b:o:qh", longs, nullptr)) != -1) {
        if (const char* name = pathoption(c); name && *optarg == '\0')
            return badusage(std::string("an empty name for ") + name);
        switch (c) {
        case 'C':
            o.dir = optarg;
            break;
        case 't': {
            // Positive and finite as the loop takes it, in single precision:
            // 1e-300 is positive as a double and 0 as a float.
            double t;
            if (!positive(optarg, longestframetime, t) || !(static_cast<float>(t) > 0))
                return badusage(quotetoken(optarg) + " is not a frame time in seconds");
            o.frametime = static_cast<float>(t);
            o.timegiven = true;
            break;
        }
        case 's':
            if (!fromstart(optarg, o.script))
                return 1;
            break;
        case 'T':
            if (!fromstart(optarg, o.telemetry))
                return 1;
            break;
        case 'H':
            if (!fromstart(optarg, o.hashes))
                return 1;
            break;
        case 'b':
            if (!framelist(optarg, o.images))
                return badusage(quotetoken(optarg) + " is not a list of frame numbers");
            break;
        case 'o':
            if (!fromstart(optarg, o.imageprefix))
                return 1;
            break;
        case 'q':
            o.quiet = true;
            break;
        case optlaps:
            o.laps = true;
            break;
        case optlive:
            o.how = mode::live;
            break;
        case optrecord:
            if (!fromstart(optarg, o.record))
                return 1;
            break;
        case optreplay:
            o.how = mode::replay;
            if (!fromstart(optarg, o.replay))
                return 1;
            break;
        case optwindow:
            o.window = true;
            break;
        case optvideo:
            if (!fromstart(optarg, o.video))
                return 1;
            while (o.video.size() > 1 && o.video.back() == '/')
                o.video.pop_back();  // the directory, not a place inside it
            break;
        case optfps:
            if (!positive(optarg, mostfps, o.fps))
                return badusage(quotetoken(optarg) + " is not a number of frames per second");
            o.fpsgiven = true;
            break;
        case opttrial:
            o.trial = true;
            break;
        case optghost:
            if (!fromstart(optarg, o.ghost))
                return 1;
            break;
        case optrecords:
            o.records = true;
            break;
        case optpath:
            if (!usecodepathnamed(optarg))
                return badusage("this processor has no code path " + quotetoken(optarg));
            break;
        case 'h':
            std::fputs(usage, stdout);
            std::exit(0);
        default:
            return badusage("unknown option");
        }
    }
    if (o.records) {
        if (optind != argc)
            return badusage("--records takes no number of frames");
        return 0;
    }
    if (o.trial && o.how == mode::replay)
        return badusage("a trial is a live or headless run, not a replay");
    if (!o.ghost.empty() && !o.trial)
        return badusage("--ghost goes with --trial");
    if (o.how == mode::live && !o.replay.empty())
        return badusage("--live and --replay are two ways to run: give one");
    if (o.how != mode::scripted && (o.timegiven || !o.script.empty()))
        return badusage("-t and -s are for headless runs");
    if (o.how == mode::replay && !o.record.empty())
        return badusage("--record is for live and headless runs");
    if (o.how != mode::replay && (o.window || !o.video.empty() || o.fpsgiven))
        return badusage("--window, --video and --fps are for replays");
    if (o.fpsgiven && o.video.empty())
        return badusage("--fps goes with --video");
    if (o.record == "-" || o.video == "-")
        return badusage("a recording and a video are files, not standard output");
    if (o.how != mode::scripted) {
        if (optind != argc)
            return badusage("a live run or a replay takes no number of frames");
        return 0;
    }
    if (optind != argc - 1)
        return badusage("give the number of frames");
    if (!framenumber(argv[optind], o.frames))
        return badusage(quotetoken(argv[optind]) + " is not a number of frames");
    return 0;
}

// ---- Output files ------------------------------------------------------------
//
// Every output is checked: each write through the stream's error flag,
// after every frame, and the flush and the close at the end. A full disk
// ends the run with one line and exit status 1.

struct outfile {
    std::string path;  // as given; "-" for standard output
    std::FILE* file = nullptr;
    int error = 0;          // errno of the first write that failed, 0 while none
    bool reported = false;  // its message printed

    outfile() = default;
    outfile(const outfile&) = delete;
    outfile& operator=(const outfile&) = delete;
    ~outfile()
    {
        if (file && file != stdout)
            std::fclose(file);
    }
    explicit operator bool() const { return file != nullptr; }
    std::FILE* get() const { return file; }
};

void cannotwrite(const std::string& path)
{
    std::fprintf(stderr, "qvrun: cannot write %s: %s\n",
                 path == "-" ? "standard output" : quotepath(path).c_str(), std::strerror(errno));
}

// An output file of the command line, standard output for '-'; none when
// not asked for. False when it cannot be opened.
bool openout(const std::string& path, outfile& out)
{
    if (path.empty())
        return true;
    out.path = path;
    out.file = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (!out.file)
        cannotwrite(path);
    return out.file != nullptr;
}

// Writes to `out` as printf does, keeping the error of a failed write.
__attribute__((format(printf, 2, 3))) void print(outfile& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(out.get(), format, args);
    va_end(args);
    if (n < 0 && out.error == 0)
        out.error = errno;
}

// False, after its message (once), when a write to `out` has failed.
bool written(outfile& out)
{
    if (!out || (out.error == 0 && !std::ferror(out.get())))
        return true;
    errno = out.error != 0 ? out.error : EIO;
    if (!out.reported)
        cannotwrite(out.path);
    out.reported = true;
    return false;
}

// Flushes and closes `out` (flushes, for standard output); false, after
// its message, when that or an earlier write failed.
bool closeout(outfile& out)
{
    if (!out)
        return true;
    if (!written(out))
        return false;
    std::FILE* f = out.file;
    out.file = nullptr;
    const bool flushed = std::fflush(f) == 0;
    const bool closed = f == stdout ? flushed : std::fclose(f) == 0 && flushed;
    if (!closed)
        cannotwrite(out.path);
    return closed;
}

// A whole file at `path`, written through stdio and checked to the close.
template <typename writer>
bool writefile(const std::string& path, const writer& write)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        cannotwrite(path);
        return false;
    }
    bool ok = write(f) && std::fflush(f) == 0 && !std::ferror(f);
    int error = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        errno = error;
        cannotwrite(path);
    }
    return ok;
}

bool savebmp(SDL_Surface* screen, const std::string& path)
{
    return writefile(path, [screen](std::FILE* f) {
        SDL_RWops* rw = SDL_RWFromFP(f, 0);
        if (!rw)
            return false;
        const bool saved = SDL_SaveBMP_RW(screen, rw, 0) == 0;
        SDL_FreeRW(rw);
        if (!saved)
            errno = EIO;
        return saved;
    });
}

// ---- What a run writes per frame -----------------------------------------------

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
void telemetryrow(outfile& f, int64_t frame, const loopstate& s)
{
    double cardist;
    const int car = nearestcar(s, cardist);
    const drivestate& d = s.drive;
    // %.9g writes every float exactly enough to read it back.
    print(f, "%lld,%.9g,%.9g,%.9g,%d,%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d,%d,%.9g\n",
          static_cast<long long>(frame), s.elapsed, d.speed, d.steer, d.dir, s.status, s.piece,
          s.dx, s.dy, s.dz, s.roll, s.pitch, s.slope, s.teleports, car, cardist);
}

// Shows the frame reached on standard error once a run has taken a while.
struct progress {
    using clock = std::chrono::steady_clock;
    clock::time_point start = clock::now();
    double shown = -1;  // wall time of the last line, -1 before the first
    void update(int64_t frame, int64_t frames, int64_t videoframe, int64_t videoframes)
    {
        const double wall = std::chrono::duration<double>(clock::now() - start).count();
        if (wall < progressdelay || (shown >= 0 && wall - shown < progressstep))
            return;
        shown = wall;
        std::fprintf(stderr, "\rqvrun: frame %lld of %lld", static_cast<long long>(frame),
                     static_cast<long long>(frames));
        if (videoframes > 0)
            std::fprintf(stderr, ", video frame %lld of %lld", static_cast<long long>(videoframe),
                         static_cast<long long>(videoframes));
    }
    void finish() const
    {
        if (shown >= 0)
            std::fputc('\n', stderr);
    }
};

// ---- The video ----------------------------------------------------------------
//
// A video frame every 1/fps s of the recorded time from 0 on, each the frame
// on screen at that instant: frame k is on screen from the run time at its
// start to the run time at its end, so that of the frames that start at
// the same instant (a live frame under a millisecond ends with a frame
// time of 0) the last is shown. The images go to a new directory beside
// DIR, renamed to DIR once all are written.

struct video {
    std::string dir, temp;  // DIR and the directory written until then
    double fps = defaultfps;
    int64_t written = 0;  // images so far
    int64_t total = 0;    // images the recording's time holds
    std::vector<uint8_t> rgb;

    video() = default;
    video(const video&) = delete;
    video& operator=(const video&) = delete;
    ~video()
    {
        if (!temp.empty()) {
            std::error_code ignored;
            fs::remove_all(temp, ignored);
        }
    }
};

// False, after its message, when DIR exists as anything but an empty
// directory, or the directory to write in cannot be made.
bool beginvideo(video& v, const std::string& dir, double fps, float recordedtime)
{
    std::error_code e;
    if (fs::exists(dir, e) && !(fs::is_directory(dir, e) && fs::is_empty(dir, e))) {
        std::fprintf(stderr, "qvrun: %s exists and is not an empty directory\n",
                     quotepath(dir).c_str());
        return false;
    }
    std::string temp = dir + ".XXXXXX";
    if (!mkdtemp(temp.data())) {
        cannotwrite(dir);
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp.c_str(), 0777 & ~mask);
    v.dir = dir;
    v.temp = temp;
    v.fps = fps;
    // The instants v / fps before the recording's end, and the one at 0.
    v.total = std::max<int64_t>(1, dtoi64(std::ceil(static_cast<double>(recordedtime) * fps)));
    return true;
}

bool videoframe(video& v, SDL_Surface* screen)
{
    v.rgb.clear();
    if (SDL_MUSTLOCK(screen))
        SDL_LockSurface(screen);
    const auto* pixels = static_cast<const uint8_t*>(screen->pixels);
    for (int k = 0; k < screen->h; k++) {
        const auto* row = reinterpret_cast<const uint16_t*>(pixels + k * screen->pitch);
        for (int j = 0; j < screen->w; j++) {
            uint8_t r, g, b;
            SDL_GetRGB(row[j], screen->format, &r, &g, &b);
            v.rgb.insert(v.rgb.end(), {r, g, b});
        }
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    const std::vector<uint8_t> png = pngimage(screen->w, screen->h, v.rgb);
    char name[32];
    std::snprintf(name, sizeof name, "/%06lld.png", static_cast<long long>(v.written + 1));
    if (!writefile(v.temp + name, [&png](std::FILE* f) {
            return std::fwrite(png.data(), 1, png.size(), f) == png.size();
        }))
        return false;
    v.written++;
    return true;
}

// The video frames whose instants lie before `until` (the run time at the
// end of the frame on screen).
bool videoframes(video& v, SDL_Surface* screen, float until)
{
    while (static_cast<double>(v.written) / v.fps < static_cast<double>(until))
        if (!videoframe(v, screen))
            return false;
    return true;
}

bool endvideo(video& v, SDL_Surface* screen)
{
    if (v.written == 0 && !videoframe(v, screen))  // a recording of no time: its last frame
        return false;
    std::error_code e;
    if (fs::exists(v.dir, e))
        fs::remove(v.dir, e);  // empty, as checked at the start
    if (std::rename(v.temp.c_str(), v.dir.c_str()) != 0) {
        cannotwrite(v.dir);
        return false;
    }
    v.temp.clear();
    return true;
}

// ---- The run ------------------------------------------------------------------

void printlaps(const laptimer& t)
{
    if (t.first == 0)
        std::printf("Laps: the track has no circuit\r\n");
    else if (t.laps.empty())
        std::printf("Laps: none completed\r\n");
    for (size_t k = 0; k < t.laps.size(); k++)
        std::printf("Lap %zu: %1.2f seconds\r\n", k + 1, t.laps[k]);
}

// What a run writes, and a replay checks, after each frame.
struct outputs {
    outfile telemetry, hashes;
    std::set<int64_t> images;
    std::string imageprefix;
    video film;
    bool filming = false;
};

// False, after its message, when the run is to stop without its
// statistics: a write failed, or a replay drew another frame than the one
// `recorded` (none outside a replay) holds.
bool afterframe(outputs& out, int64_t frame, const loopstate& s, SDL_Surface* screen,
                const framerecord& done, const recordedframe* recorded)
{
    bool ok = true;
    if (done.drawn) {
        const bool check = recorded && recorded->hashed;
        const uint64_t hash = out.hashes || check ? framehash(screen) : 0;
        if (check && hash != recorded->hash) {
            std::fprintf(stderr,
                         "qvrun: frame %lld is not the frame recorded (hash %016llx, recorded "
                         "%016llx)\n",
                         static_cast<long long>(frame), static_cast<unsigned long long>(hash),
                         static_cast<unsigned long long>(recorded->hash));
            ok = false;
        }
        if (out.hashes)
            print(out.hashes, "%lld %016llx\n", static_cast<long long>(frame),
                  static_cast<unsigned long long>(hash));
        if (ok && out.images.count(frame)) {
            char name[32];
            std::snprintf(name, sizeof name, "%06lld.bmp", static_cast<long long>(frame));
            ok = savebmp(screen, out.imageprefix + name);
        }
        if (ok && out.filming)
            ok = videoframes(out.film, screen, s.elapsed);
    }
    if (out.telemetry)
        telemetryrow(out.telemetry, frame, s);
    return written(out.telemetry) && written(out.hashes) && ok;
}

// After the frames of a replay, `ran` of them, `stopped` when a quit
// request of its own ended it: false, after its message, when it did not
// end as the run recorded did.
bool replayended(const recording& r, const loopstate& s, int64_t ran, bool stopped)
{
    const auto frames = static_cast<long long>(r.header.frames);
    if (ran < frames && !stopped) {
        std::fprintf(stderr,
                     "qvrun: the replay quits at frame %lld; the recording goes on to "
                     "frame %lld\n",
                     static_cast<long long>(ran), frames);
        return false;
    }
    if (ran < frames) {
        std::fprintf(stderr, "qvrun: replay stopped at frame %lld of %lld\n",
                     static_cast<long long>(ran), frames);
        return true;
    }
    if (std::bit_cast<uint32_t>(s.distance) != r.end[0] ||
        std::bit_cast<uint32_t>(s.elapsed) != r.end[1] ||
        std::bit_cast<uint32_t>(s.frames) != r.end[2]) {
        std::fprintf(stderr, "qvrun: the replay ends with other statistics than the recording\n");
        return false;
    }
    return true;
}

// qvrun --records: the best laps kept, of the track `key` alone when given.
int listrecords(const uint64_t* key)
{
    const std::string dir = recordsdir();
    std::vector<bestlap> records = dir.empty() ? std::vector<bestlap>{} : readrecords(dir);
    if (key)
        std::erase_if(records, [key](const bestlap& r) { return r.track != *key; });
    if (records.empty())
        std::printf(key ? "no best lap kept of this track yet\n" : "no best laps kept yet\n");
    printrecords(records);
    return 0;
}

int run(const options& o)
{
    std::string error;
    recording replay;
    if (o.how == mode::replay) {
        error = readrecord(o.replay, replay);
        if (!error.empty()) {
            std::fprintf(stderr, "qvrun: %s\n", error.c_str());
            return 1;
        }
    }
    std::vector<scriptevent> script;
    if (!o.script.empty()) {
        script = readscript(o.script, o.frametime, error);
        if (!error.empty()) {
            std::fprintf(stderr, "qvrun: %s\n", error.c_str());
            return usageerror;
        }
    }
    outputs out;
    out.images = o.images;
    out.imageprefix = o.imageprefix;
    if (!openout(o.telemetry, out.telemetry) || !openout(o.hashes, out.hashes))
        return 1;
    if (!o.dir.empty() && !enterdir("qvrun", o.dir))
        return 1;

    if (o.records && o.dir.empty())
        return listrecords(nullptr);

    loopstate s;
    sceneplaces places;
    startup(s, trackpath, &places);
    recordheader header;
    if (!o.record.empty() || o.how == mode::replay || o.trial || o.records) {
        if (!readtrackfiles(trackpath, places, header.files, error)) {
            std::fprintf(stderr, "qvrun: %s\n", error.c_str());
            release(s);
            return 1;
        }
    }
    if (o.records) {
        const uint64_t key = trackkey(header.files);
        release(s);
        return listrecords(&key);
    }
    if (o.how == mode::replay) {
        error = sametrack(replay.header, header.files);
        if (!error.empty()) {
            std::fprintf(stderr, "qvrun: %s was recorded on other track files: %s\n",
                         quotepath(o.replay).c_str(), error.c_str());
            release(s);
            return 1;
        }
    }

    // The trial's ghost made ready before a window shows.
    timetrial trial;
    if (o.trial && !begintrial(trial, s, header.files, o.ghost, error)) {
        std::fprintf(stderr, "qvrun: %s\n", error.c_str());
        release(s);
        return 1;
    }

    const bool window = o.how == mode::live || o.window;
    if (!window)
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // a headless run never opens a window
    SDL_Surface* screen = window ? openwindow()
                                 : openscreen(SDL_SWSURFACE, {stderr, "qvrun: SDL: %s\n",
                                                              "qvrun: SDL video mode: %s\n"});
    if (!screen) {
        release(s);
        return 1;
    }
    const uint32_t masks[3] = {screen->format->Rmask, screen->format->Gmask, screen->format->Bmask};
    if (o.how == mode::replay && !std::equal(masks, masks + 3, replay.header.masks)) {
        std::fprintf(stderr, "qvrun: %s was recorded on a screen of other pixel words\n",
                     quotepath(o.replay).c_str());
        closeloop(s);
        return 1;
    }
    std::copy(masks, masks + 3, header.masks);
    recordwriter recorder;
    if (!o.record.empty()) {
        if (!beginrecord(recorder, o.record, header, error)) {
            std::fprintf(stderr, "qvrun: %s\n", error.c_str());
            closeloop(s);
            return 1;
        }
    }
    // A trial draws its frames aside and shows each with the clock over it.
    SDL_Surface* const canvas = o.trial ? trialcanvas(trial, screen) : screen;
    if (!canvas) {
        closeloop(s);
        return 1;
    }
    if (o.trial)
        recordtrial(trial, header);
    out.filming = !o.video.empty();
    const float recordedtime = std::bit_cast<float>(replay.end[1]);
    if (out.filming && !beginvideo(out.film, o.video, o.fps, recordedtime)) {
        closeloop(s);
        return 1;
    }

    // Where each frame's events and frame time come from. A script or a
    // recording gives them, with the quit requests that SDL has queued
    // (Ctrl-C, SIGTERM, a window's close) after them; a live run takes
    // SDL's queue and clock, as the simulator does.
    size_t nextevent = 0;  // the first script event not yet handled
    int64_t frame = 0;
    recordcursor cursor;
    recordedframe recorded;
    bool stopped = false;          // ended by a quit request of its own
    replaycontrols controls;       // a replay in a window: its keys
    std::vector<SDL_Event> quits;  // quit requests that came with them
    const auto scripted = [&](const loopstate& now, std::vector<SDL_Event>& events) {
        if (o.how == mode::replay)
            events = recorded.events;
        while (nextevent < script.size() && script[nextevent].frame <= frame)
            events.push_back(script[nextevent++].event);
        const size_t given = events.size();
        if (o.window) {
            pollcontrols(controls, now.elapsed, quits);
            events.insert(events.end(), quits.begin(), quits.end());
            quits.clear();
        } else {
            pollquit(events);
        }
        stopped = stopped || events.size() > given;
    };
    framesource source{scripted, o.frametime};
    if (o.how == mode::live)
        source = {pollevents, measuredtime};
    const int64_t frames = o.how == mode::scripted ? o.frames
                           : o.how == mode::replay ? static_cast<int64_t>(replay.header.frames)
                                                   : 0;

    if (out.telemetry)
        print(out.telemetry, "frame,time,speed,steer,dir,status,piece,dx,dy,dz,roll,pitch,slope,"
                             "teleports,car,cardist\n");
    laptimer laps = makelaptimer(s);
    progress meter;
    framerecord done;
    bool failed = false;                                   // stop without statistics
    const loopstate initial = o.window ? s : loopstate{};  // where a replay starts again
    rebase(controls, 0);
    for (frame = 1; !s.quit && (o.how == mode::live || frame <= frames); frame++) {
        if (o.window) {
            awaitframe(controls, s.elapsed, quits);
            if (controls.restart) {
                controls.restart = false;
                s = initial;
                cursor = {};
                laps = makelaptimer(s);
                rebase(controls, 0);
                frame = 0;
                continue;
            }
        }
        if (o.how == mode::replay) {
            if (!nextframe(replay, cursor, recorded)) {
                std::fprintf(stderr, "qvrun: %s\n", replay.error.c_str());
                failed = true;
                break;
            }
            source.frametime = recorded.frametime;
        }
        const float lapbegan = laps.timing ? laps.lapstart : -1;
        const float start = s.elapsed;
        framestep(s, canvas, source, done);
        const bool last = s.quit || frame == frames;
        if (recorder.file)
            recordframe(recorder, done, s.shown ? nullptr : canvas, last);
        if (o.trial)
            trialframe(trial, s, screen, done, start, last);
        failed =
            !afterframe(out, frame, s, screen, done, o.how == mode::replay ? &recorded : nullptr);
        if (failed)
            break;
        if (!o.trial)
            timelap(laps, s, start);
        if (controls.nextlap && laps.timing && laps.lapstart != lapbegan) {
            controls.nextlap = false;  // the next lap begins in this frame
            rebase(controls, s.elapsed);
        }
        if (!o.quiet && o.how != mode::live)
            meter.update(frame, frames, out.film.written, out.film.total);
    }
    meter.finish();
    failed = !closeout(out.telemetry) || !closeout(out.hashes) || failed;
    if (!failed && o.how == mode::replay)
        failed = !replayended(replay, s, frame - 1, stopped);
    if (!failed && out.filming)
        failed = !endvideo(out.film, screen);
    if (!failed && recorder.file && !endrecord(recorder, s, error)) {
        std::fprintf(stderr, "qvrun: %s\n", error.c_str());
        failed = true;
    }
    if (!failed && o.trial && !endtrial(trial, s, error)) {
        std::fprintf(stderr, "qvrun: %s\n", error.c_str());
        failed = true;
    }
    if (failed) {
        closeloop(s);
        return 1;
    }

    printstats(s);
    if (o.laps)
        printlaps(o.trial ? trial.laps : laps);
    if (trial.newbest >= 0)
        std::printf("New best lap: %s\r\n", laptext(trial.newbest).c_str());
    closeloop(s);
    return 0;
}

int qvrun(int argc, char** argv)
{
    options o;
    if (const int bad = parse(argc, argv, o))
        return bad;
    int status = guarded([&] { return run(o); });
    // The statistics and any output on standard output, to their end; a
    // run that failed has said why already.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) {
        if (errno == 0)
            errno = EIO;
        std::fprintf(stderr, "qvrun: cannot write standard output: %s\n", std::strerror(errno));
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    return toolmain("qvrun", [&] { return qvrun(argc, argv); });
}
