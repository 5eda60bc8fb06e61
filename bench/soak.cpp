// soak: the simulator's frame loop, headless, for a long scripted drive.
//
// Runs the loop's own steps (startup, runframe, the event queue through
// handleevent, endframe) on the dummy video driver with a fixed frame time,
// for FRAMES frames (default 1,000,000) on the track in TRACKDIR, whose
// tracks/track5 is read as the simulator reads it. A repeating script
// presses and releases the keys: throttle, steering both ways, brake, the
// reverse toggle and a drive in reverse. Every `checkevery` frames and at
// the end it checks every object: no coordinate NaN or infinite, every
// frame axis of length 1 and the three mutually perpendicular within
// `axistolerance`. It measures the heap in use and the resident memory
// after the first frames and at the end. Prints the figures; exits 1 on a
// violation (a check failed, or the heap grew after the first frames).
//
// usage: soak TRACKDIR [FRAMES]
#include <SDL.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "app/app.h"
#include "files/files.h"
#include "road/road.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr long defaultframes = 1000000;
constexpr float frametime = 0.02f;      // s: 50 frames a second
constexpr long checkevery = 1000;       // frames between two checks of every object
constexpr long warmup = 1000;           // frames before the memory is first measured
constexpr double axistolerance = 1e-6;  // on the length of an axis and on a dot product
// The world moves at most a few tenths of a metre in a frame; a jump of the
// first moving object by more than this is a teleport.
constexpr double jumpdistance = 5;

// One step of the driving script: at `frame` within the period, press or
// release `key`.
struct keystep {
    long frame;
    uint8_t type;  // SDL_KEYDOWN or SDL_KEYUP
    SDLKey key;
};

// 40 s of driving at 50 frames a second, repeated: 25 s of throttle with
// an S both ways in it (right, left twice as long, right), 13 s of brake to
// a standstill, then the reverse toggle, so that the next 40 s drive the
// same in the other direction, back over the ground just covered (and back
// through a teleporter just passed). Each S leaves a small heading error:
// over many repeats the car wanders onto the shoulder and off the road.
constexpr long period = 2000;
constexpr keystep script[] = {
    {0, SDL_KEYDOWN, SDLK_LCTRL},     {300, SDL_KEYDOWN, SDLK_RIGHT},
    {350, SDL_KEYUP, SDLK_RIGHT},     {350, SDL_KEYDOWN, SDLK_LEFT},
    {450, SDL_KEYUP, SDLK_LEFT},      {450, SDL_KEYDOWN, SDLK_RIGHT},
    {500, SDL_KEYUP, SDLK_RIGHT},     {1250, SDL_KEYUP, SDLK_LCTRL},
    {1250, SDL_KEYDOWN, SDLK_LALT},   {1900, SDL_KEYUP, SDLK_LALT},
    {1950, SDL_KEYDOWN, SDLK_LSHIFT}, {1951, SDL_KEYUP, SDLK_LSHIFT},
};

void presskeys(long frame)
{
    for (const keystep& k : script)
        if (frame % period == k.frame) {
            SDL_Event e{};
            e.type = k.type;
            e.key.type = k.type;
            e.key.state = k.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = k.key;
            SDL_PushEvent(&e);
        }
}

struct memory {
    size_t heap;  // bytes allocated and not freed
    long rss;     // kB resident (VmRSS)
    long hwm;     // kB resident at the most (VmHWM)
};

long statuskb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

memory measure()
{
    // The status file first: reading it the first time leaves a few bytes
    // of the stream library's own allocated, which the heap figure then
    // holds in every measurement alike.
    const long rss = statuskb("VmRSS"), hwm = statuskb("VmHWM");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator serves every allocation; glibc's sees none.
    const size_t heap = __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    const size_t heap = m.uordblks + m.hblkhd;
#endif
    return {heap, rss, hwm};
}

// The worst the objects have come to so far, and the first violation.
struct health {
    double lengtherror = 0;  // largest | |e_k| - 1 |
    double skew = 0;         // largest | e_j . e_k |, j != k
    int worstobject = 0;     // the object that set the latest of the two
    long firstbad = -1;      // frame of the first violation, -1 while none
    std::string what;        // what it was
};

bool finite(const objrec& o)
{
    for (int i = 1; i <= o.nref; i++)
        if (!std::isfinite(o.x[i]) || !std::isfinite(o.y[i]) || !std::isfinite(o.z[i]))
            return false;
    if (!std::isfinite(o.xcen) || !std::isfinite(o.ycen) || !std::isfinite(o.zcen))
        return false;
    for (int k = 0; k < 4; k++)
        if (!std::isfinite(o.fx[k]) || !std::isfinite(o.fy[k]) || !std::isfinite(o.fz[k]))
            return false;
    return true;
}

void check(const loopstate& s, long frame, health& h)
{
    for (int i = 1; i <= s.count; i++) {
        const objrec& o = s.objects[i];
        std::string bad;
        if (!finite(o)) {
            bad = "a coordinate that is not finite";
        } else {
            double e[4][3];  // [0] unused: axes 1..3
            for (int k = 1; k <= 3; k++) {
                e[k][0] = o.fx[k] - o.fx[0];
                e[k][1] = o.fy[k] - o.fy[0];
                e[k][2] = o.fz[k] - o.fz[0];
            }
            for (int j = 1; j <= 3; j++)
                for (int k = j; k <= 3; k++) {
                    const double dot = e[j][0] * e[k][0] + e[j][1] * e[k][1] + e[j][2] * e[k][2];
                    const double err = j == k ? std::fabs(std::sqrt(dot) - 1) : std::fabs(dot);
                    double& worst = j == k ? h.lengtherror : h.skew;
                    if (err > worst) {
                        worst = err;
                        h.worstobject = i;
                    }
                    if (err > axistolerance && bad.empty())
                        bad = j == k ? "axis " + std::to_string(k) + " of length " +
                                           std::to_string(std::sqrt(dot))
                                     : "axes " + std::to_string(j) + " and " +
                                           std::to_string(k) + " at a dot product of " +
                                           std::to_string(dot);
                }
        }
        if (!bad.empty() && h.firstbad < 0) {
            h.firstbad = frame;
            h.what = "object " + std::to_string(i) + ": " + bad;
        }
    }
}

// The first object that the world motion moves, whose jumps are counted.
int firstmoving(const loopstate& s)
{
    for (int i = 4; i <= s.count; i++)
        if (s.objects[i].kind > 0)
            return i;
    return 0;
}

int soak(const char* trackdir, long frames)
{
    if (chdir(trackdir) != 0) {
        std::perror(trackdir);
        return 2;
    }
    loopstate s;
    startup(s, trackpath);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::printf("Couldn't initialize SDL: %s\n", SDL_GetError());
        return 2;
    }
    SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, 0);
    if (!screen) {
        std::printf("Couldn't set requested video mode: %s\n", SDL_GetError());
        SDL_Quit();
        return 2;
    }

    const int watched = firstmoving(s);  // 0 without one: element 0 never moves
    health h;
    memory first{}, last{};
    long jumps = 0, onroad = 0, shoulder = 0, offroad = 0;
    const auto start = std::chrono::steady_clock::now();
    long frame = 0;
    while (frame < frames && !s.quit) {
        presskeys(frame);
        const double before[3] = {s.objects[watched].fx[0], s.objects[watched].fy[0],
                                  s.objects[watched].fz[0]};
        s.frames = s.frames + 1;
        if (!runframe(s, screen))
            break;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            handleevent(s, event);
        endframe(s, frametime);
        frame++;

        const objrec& w = s.objects[watched];
        if (std::hypot(w.fx[0] - before[0], w.fy[0] - before[1], w.fz[0] - before[2]) >
            jumpdistance)
            jumps++;
        if (s.status == ROAD_ON)
            onroad++;
        else if (s.status == ROAD_SHOULDER)
            shoulder++;
        else
            offroad++;
        if (frame % checkevery == 0 || frame == frames)
            check(s, frame, h);
        if (frame == warmup || (frame == frames && frames < warmup))
            first = measure();
    }
    last = measure();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("frames: %ld in %.1f s (%.0f frames/s), %d objects, %d traffic cars\n", frame,
                seconds, frame / seconds, s.count, 2 * s.ntraffic);
    std::printf("drive: %.1f km in %.0f s of track time; %ld teleporter jumps; road on %ld, "
                "shoulder %ld, off %ld frames\n",
                s.distance / 1000.0f, s.elapsed, jumps, onroad, shoulder, offroad);
    std::printf("axes: largest length error %.3g, largest dot product %.3g (object %d); "
                "tolerance %.0e\n",
                h.lengtherror, h.skew, h.worstobject, axistolerance);
    std::printf("memory after %ld frames: heap %zu B, VmRSS %ld kB, VmHWM %ld kB\n",
                std::min(warmup, frame), first.heap, first.rss, first.hwm);
    std::printf("memory at the end:      heap %zu B, VmRSS %ld kB, VmHWM %ld kB\n", last.heap,
                last.rss, last.hwm);
    const long long growth = static_cast<long long>(last.heap) - static_cast<long long>(first.heap);
    std::printf("heap growth: %lld B, VmRSS growth: %ld kB\n", growth, last.rss - first.rss);

    int result = 0;
    if (h.firstbad >= 0) {
        std::printf("VIOLATION at frame %ld: %s\n", h.firstbad, h.what.c_str());
        result = 1;
    }
    if (growth > 0) {
        std::printf("VIOLATION: the heap grew after the first %ld frames\n", warmup);
        result = 1;
    }
    SDL_Quit();
    release(s);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: soak TRACKDIR [FRAMES]\n");
        return 2;
    }
    const long frames = argc == 3 ? std::atol(argv[2]) : defaultframes;
    try {
        return soak(argv[1], frames);
    } catch (const trackerror& e) {
        std::fputs(e.message.c_str(), stdout);
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory", stdout);
    }
    return 1;
}
