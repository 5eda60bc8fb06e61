// The simulator in a browser (index.html drives it). The page calls
// webdrive with the directory of a track, or webreplay with a recording;
// from then on the browser calls one frame step per animation frame
// (emscripten_set_main_loop), each put on the page's canvas, until the run
// quits (the space bar, or webstop). Then the closing statistics go to
// standard output, which the page shows, and the page is told through
// Module.onended; each frame put on the canvas calls Module.onframe, where
// the page has one.
//
// A drive takes the page's keys and the real clock: each frame ends with
// the time since the animation frame before it, in the whole milliseconds
// of SDL's ticks, as the desktop's frames do. A replay takes its frames'
// events and frame times from the recording, at its recorded pace: each
// animation frame runs the frames whose run time has come, and checks
// their hashes against those recorded.
#include <emscripten.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "files/files.h"
#include "tools/qvrun/recording.h"
#include "tools/web/websdl.h"

namespace {

constexpr const char* shippeddir = "/tracks/more";  // beside the bundled track at /

struct webrun {
    loopstate s;
    SDL_Surface* screen = nullptr;
    framesource source;
    framerecord done;
    uint32_t last = 0;  // SDL ticks at the previous animation frame
    // A replay: the recording, where it stands, and what it found.
    bool replaying = false;
    recording replay;
    recordcursor cursor;
    recordedframe recorded;
    uint64_t frame = 0;   // frames run
    uint64_t unlike = 0;  // frames hashed that are not those recorded
    uint32_t begin = 0;   // SDL ticks at the replay's start
};

webrun& run()
{
    static webrun r;
    return r;
}

// The RGBA bytes of every pixel word, its parts widened as SDL widens them:
// made for the screen's format on the first frame (the screen keeps it).
const std::array<uint32_t, 65536>& rgbaof(const SDL_PixelFormat* f)
{
    static std::array<uint32_t, 65536> table = [f] {
        std::array<uint32_t, 65536> t{};
        for (uint32_t p = 0; p < t.size(); p++) {
            Uint8 r, g, b;
            SDL_GetRGB(p, f, &r, &g, &b);
            t[p] = r | g << 8 | b << 16 | 0xffu << 24;
        }
        return t;
    }();
    return table;
}

// The frame on the page's canvas, 320 x 240 pixels of its own.
void show(SDL_Surface* screen)
{
    static std::vector<uint32_t> rgba;
    const auto& table = rgbaof(screen->format);
    rgba.resize(static_cast<size_t>(screen->w) * screen->h);
    for (int k = 0; k < screen->h; k++) {
        const auto* row = reinterpret_cast<const uint16_t*>(
            static_cast<const uint8_t*>(screen->pixels) + k * screen->pitch);
        for (int j = 0; j < screen->w; j++)
            rgba[static_cast<size_t>(k) * screen->w + j] = table[row[j]];
    }
    EM_ASM(
        {
            const canvas = Module.canvas;
            const context = canvas.getContext('2d');
            const image =
                new ImageData(new Uint8ClampedArray(HEAPU8.buffer, $0, $1 * $2 * 4), $1, $2);
            context.putImageData(image, 0, 0);
            if (Module.onframe)
                Module.onframe();
        },
        rgba.data(), screen->w, screen->h);
}

void ended()
{
    webrun& r = run();
    emscripten_cancel_main_loop();
    printstats(r.s);
    if (r.replaying) {
        const bool whole = r.frame == r.replay.header.frames &&
                           std::bit_cast<uint32_t>(r.s.distance) == r.replay.end[0] &&
                           std::bit_cast<uint32_t>(r.s.elapsed) == r.replay.end[1] &&
                           std::bit_cast<uint32_t>(r.s.frames) == r.replay.end[2];
        std::printf("Replay: %llu of %llu frames, %llu of those hashed unlike the recording%s\n",
                    static_cast<unsigned long long>(r.frame),
                    static_cast<unsigned long long>(r.replay.header.frames),
                    static_cast<unsigned long long>(r.unlike),
                    whole && r.unlike == 0 ? "; the statistics are those recorded" : "");
    }
    std::fflush(stdout);
    closeloop(r.s);
    r.replaying = false;
    EM_ASM({
        if (Module.onended)
            Module.onended();
    });
}

void driveframe()
{
    webrun& r = run();
    const uint32_t now = SDL_GetTicks();
    r.source.frametime = r.s.frames == 0 ? 0 : ticktime(r.last, now);
    r.last = now;
    framestep(r.s, r.screen, r.source, r.done);
    if (r.s.quit)
        ended();
}

void replayframe()
{
    webrun& r = run();
    const float due = ticktime(r.begin, SDL_GetTicks());
    while (!r.s.quit && r.frame < r.replay.header.frames && r.s.elapsed <= due) {
        if (!nextframe(r.replay, r.cursor, r.recorded)) {
            // The file no longer reads as it did when it was opened.
            std::printf("%s\n", r.replay.error.c_str());
            ended();
            return;
        }
        r.source.frametime = r.recorded.frametime;
        framestep(r.s, r.screen, r.source, r.done);
        r.frame++;
        if (r.recorded.hashed && framehash(r.screen) != r.recorded.hash)
            r.unlike++;
    }
    if (r.s.quit || r.frame == r.replay.header.frames)
        ended();
}

// The screen for a run, its frames shown on the canvas.
bool openpage(webrun& r)
{
    r.screen = openscreen(SDL_SWSURFACE);
    if (!r.screen) {
        release(r.s);
        return false;
    }
    onupdate(show);
    r.done = {};
    return true;
}

// Starts the loop on the track in `dir`; false when it cannot be read.
bool start(const char* dir, sceneplaces* places)
{
    webrun& r = run();
    if (chdir(dir) != 0) {
        std::printf("Error: no track '%s'\n", dir);
        return false;
    }
    r.s = {};
    return guarded([&] {
               startup(r.s, trackpath, places);
               return 0;
           }) == 0;
}

}  // namespace

extern "C" {

// Drives the track whose tracks/track5 lies in `dir`, with the page's keys.
EMSCRIPTEN_KEEPALIVE int webdrive(const char* dir)
{
    webrun& r = run();
    if (!start(dir, nullptr) || !openpage(r))
        return 0;
    r.source = {pollevents, 0};
    emscripten_set_main_loop(driveframe, 0, 0);
    return 1;
}

// A key of the page: SDL 1.2's key symbol, going down or up.
EMSCRIPTEN_KEEPALIVE void webkey(int down, int sym)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(sym);
    pushevent(e);
}

// Ends the run after its current frame, as a window's close request does.
EMSCRIPTEN_KEEPALIVE void webstop()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    pushevent(e);
}

// Replays the recording at `path` on the shipped track it was recorded on.
EMSCRIPTEN_KEEPALIVE int webreplay(const char* path)
{
    webrun& r = run();
    r.replay = {};
    const std::string error = readrecord(path, r.replay);
    if (!error.empty()) {
        std::printf("%s\n", error.c_str());
        return 0;
    }
    std::vector<std::string> dirs{"/"};
    std::error_code e;
    for (const auto& d : std::filesystem::directory_iterator(shippeddir, e))
        dirs.push_back(d.path().string());
    for (const std::string& dir : dirs) {
        sceneplaces places;
        std::vector<trackfile> files;
        std::string unread;
        if (!start(dir.c_str(), &places))
            return 0;
        if (readtrackfiles(trackpath, places, files, unread) &&
            sametrack(r.replay.header, files).empty()) {
            if (!openpage(r))
                return 0;
            const uint32_t masks[3] = {r.screen->format->Rmask, r.screen->format->Gmask,
                                       r.screen->format->Bmask};
            if (!std::equal(masks, masks + 3, r.replay.header.masks)) {
                std::printf("'%s' was recorded on a screen of other pixel words\n", path);
                closeloop(r.s);
                return 0;
            }
            r.replaying = true;
            r.cursor = {};
            r.frame = r.unlike = 0;
            r.source = {[](const loopstate&, std::vector<SDL_Event>& events) {
                            events = run().recorded.events;
                            pollquit(events);
                        },
                        0};
            r.begin = SDL_GetTicks();
            emscripten_set_main_loop(replayframe, 0, 0);
            return 1;
        }
        release(r.s);
    }
    std::printf("'%s' was recorded on none of the shipped tracks\n", path);
    return 0;
}

}  // extern "C"

int main()
{
    // The page starts each run; the runtime stays for it.
    return 0;
}
