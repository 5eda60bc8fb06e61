// soak: the simulator's frame loop, headless, for a long drive.
//
// Runs the loop's own start-up and frame step, with SDL's event queue, on
// the dummy video driver with a fixed frame time of 1/60 s, for FRAMES
// frames (default 1,000,000) on the track in TRACKDIR, whose tracks/track5
// is read as the simulator reads it. The pilot (tools/pilot) drives lap
// after lap with the keys, the traffic running all the while: throttle,
// brake before every curve, steering both ways. Every lap, a quarter of the
// way along the run's longest straight, it stops, reverses
// `reversemetres`, stops and drives on; every second lap it steers onto the
// right shoulder through the first teleporter beside a straight piece of
// the run, and comes out of its partner.
//
// Every `checkevery` frames and at the end it checks every object: no
// coordinate NaN or infinite, every frame axis of length 1 and the three
// mutually perpendicular within `axistolerance`. It measures the heap in
// use and the resident memory after the first frames and at the end.
// Prints the figures; exits 1 on a violation (a check failed, or the heap
// grew after the first frames). Ctrl-C and SIGTERM, which SDL turns into a
// quit event in the queue that the frame step drains, end the run after
// that frame, the figures printed.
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
#include <limits>
#include <string>

#include "app/app.h"
#include "files/files.h"
#include "road/road.h"
#include "tools/common/track.h"
#include "tools/pilot/pilot.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr long defaultframes = 1000000;
constexpr float frametime = 1.0f / 60.0f;  // s: the frame time the pilot's lap is tested at
constexpr long checkevery = 1000;          // frames between two checks of every object
constexpr long warmup = 1000;              // frames before the memory is first measured
constexpr double axistolerance = 1e-6;     // on the length of an axis and on a dot product

// The reverse manoeuvre: ordered a quarter of the way along the longest
// straight, so that the car, braking from the speed it has there, comes to
// a standstill and goes back on the straight.
constexpr double reversemetres = 15;
constexpr double reversewindow = 10;  // m past the spot within which the order is given

// The way into the teleporter: the car comes along the right side of the
// road, still on it, from `gateapproach` before the gate's box, then from
// `gatenear` before it steers onto the shoulder, into the box.
constexpr double gateapproach = 40;  // m
constexpr double gatenear = 12;      // m
constexpr double roadside = 0.6;     // m inside the box's inner edge while approaching
constexpr double intogate = 0.5;     // m beyond that edge through the gate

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
                                     : "axes " + std::to_string(j) + " and " + std::to_string(k) +
                                           " at a dot product of " + std::to_string(dot);
                }
        }
        if (!bad.empty() && h.firstbad < 0) {
            h.firstbad = frame;
            h.what = "object " + std::to_string(i) + ": " + bad;
        }
    }
}

// A point of camera space in a road piece's frame: lateral and along.
struct onpiece {
    double right, along;
};

onpiece inpiece(const objrec& piece, point3 q)
{
    const point3 ey = axisof(piece, 2), ez = axisof(piece, 3);
    const point3 d{q.x - piece.fx[0], q.y - piece.fy[0], q.z - piece.fz[0]};
    return {d.x * ey.x + d.y * ey.y + d.z * ey.z, d.x * ez.x + d.y * ez.y + d.z * ez.z};
}

// Where the first teleporter with a partner stands beside a straight piece
// of the run, to the right of the centre line, in metres along the run.
struct gateplan {
    bool found = false;
    double start = 0, end = 0;  // its box along the run
    double inner = 0;           // the box's edge nearest the centre line
};

gateplan plangate(const loopstate& s, const pilot& p)
{
    gateplan g;
    int gate = 1;
    while (gate <= s.count &&
           !(s.objects[gate].kind == KIND_OBSTACLE && s.objects[gate].type == teleporter &&
             telepartner(s.objects, s.count, gate) != 0))
        gate++;
    if (gate > s.count)
        return g;
    // The straight piece beside which it stands: the nearest of those whose
    // length its middle lies along.
    const objrec& o = s.objects[gate];
    const point3 middle = placedpoint(o, 0, (o.ymin + o.ymax) / 2, (o.zmin + o.zmax) / 2);
    int beside = 0;
    double before = 0, nearest = 0, start = 0;  // the run's length up to piece i
    for (int i = p.first; i <= p.last; before += piecelength(s.objects[i]), i++) {
        const onpiece m = inpiece(s.objects[i], middle);
        if (isstraight(s.objects[i].type) && m.along >= 0 && m.along < piecelength(s.objects[i]) &&
            (beside == 0 || std::fabs(m.right) < nearest)) {
            beside = i;
            nearest = std::fabs(m.right);
            start = before;
        }
    }
    if (beside == 0 || inpiece(s.objects[beside], middle).right <= 0)
        return g;
    // The box's four corners at the height of its origin.
    g = {true, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity()};
    for (const double y : {o.ymin, o.ymax})
        for (const double z : {o.zmin, o.zmax}) {
            const onpiece c = inpiece(s.objects[beside], placedpoint(o, 0, y, z));
            g.inner = std::min(g.inner, c.right);
            g.start = std::min(g.start, start + c.along);
            g.end = std::max(g.end, start + c.along);
        }
    return g;
}

// Where on the run the reverse manoeuvre is ordered: a quarter of the way
// along the longest stretch of straight pieces.
double planreverse(const loopstate& s, const pilot& p)
{
    double best = 0, beststart = 0, stretch = 0, before = 0;
    for (int i = p.first; i <= p.last; i++) {
        const double length = piecelength(s.objects[i]);
        stretch = isstraight(s.objects[i].type) ? stretch + length : 0;
        before += length;
        if (stretch > best) {
            best = stretch;
            beststart = before - stretch;
        }
    }
    return beststart + best / 4;
}

// Where on the run the soak gives its orders, and the lap of the last
// reverse ordered.
struct plan {
    gateplan gate;
    double reversespot = 0;
    int reversedlap = -1;
};

// The orders for the car's place now: the reverse once a lap at its spot;
// on every second lap the offset that takes the car into the gate.
void order(pilot& p, const loopstate& s, plan& d)
{
    const double length = runlength(p, s), at = runalong(p, s);
    if (p.laps != d.reversedlap && at >= d.reversespot && at < d.reversespot + reversewindow &&
        p.doing == manoeuvre::none) {
        orderreverse(p, reversemetres);
        d.reversedlap = p.laps;
    }
    p.offset = 0;
    if (!d.gate.found)
        return;
    // The gate's lap: the one in which the car passes it next or passed it last.
    double rel = at - d.gate.start;
    int lap = p.laps;
    if (rel >= length / 2) {
        rel -= length;
        lap++;
    } else if (rel < -length / 2) {
        rel += length;
        lap--;
    }
    if (lap % 2 == 0 || p.doing != manoeuvre::none)
        return;
    if (rel >= -gateapproach && rel < -gatenear)
        p.offset = d.gate.inner - roadside;
    else if (rel >= -gatenear && rel <= d.gate.end - d.gate.start)
        p.offset = d.gate.inner + intogate;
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
    SDL_Surface* screen = openscreen(0);
    if (!screen)
        return 2;

    pilot p = makepilot(s);
    plan drive{plangate(s, p), planreverse(s, p)};
    health h;
    memory first{}, last{};
    long onroad = 0, shoulder = 0, offroad = 0;
    const auto start = std::chrono::steady_clock::now();
    const framesource queue{pollevents, frametime};
    framerecord done;
    long frame = 0;
    while (frame < frames && !s.quit) {
        // The keys for this frame, from the state after the last one, go
        // through SDL's queue to the frame's event drain.
        order(p, s, drive);
        for (SDL_Event& e : pilotkeys(p, s))
            SDL_PushEvent(&e);
        framestep(s, screen, queue, done);
        if (!done.drawn)
            break;
        frame++;

        if (s.status == ROAD_ON)
            onroad++;
        else if (s.status == ROAD_SHOULDER)
            shoulder++;
        else
            offroad++;
        if (frame % checkevery == 0 || frame == frames)
            check(s, frame, h);
        if (frame == warmup)
            first = measure();
    }
    last = measure();
    // A run shorter than the warm-up, asked for or ended by a quit request
    // (Ctrl-C, SIGTERM), has no growth to measure.
    if (frame < warmup)
        first = last;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto share = [frame](long n) { return frame > 0 ? 100.0 * n / frame : 0.0; };
    std::printf("frames: %ld of %.4f s in %.1f s (%.0f frames/s), %d objects, %d traffic "
                "cars\n",
                frame, frametime, seconds, frame / seconds, s.count, 2 * s.ntraffic);
    std::printf("drive: %.1f km in %.0f s of track time; %d laps, %d teleporter jumps, %d "
                "reverses\n",
                s.distance / 1000.0f, s.elapsed, p.laps, s.teleports, p.reverses);
    std::printf("road: on %.0f s (%.1f%%), shoulder %.0f s (%.1f%%), off %.0f s (%.1f%%)\n",
                onroad * frametime, share(onroad), shoulder * frametime, share(shoulder),
                offroad * frametime, share(offroad));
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
    closeloop(s);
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
    return guarded([&] { return soak(argv[1], frames); });
}
