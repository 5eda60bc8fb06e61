// rasterbench: times our rasterizer against the packaged software
// rasterizers on the same faces, taking turns, and prints one
// table; with a track, also the track's own face lists along a lap that the
// pilot (tools/pilot) drives, and the simulator's whole frame on that lap,
// stage by stage.
//
// Every renderer runs in a process of its own, on the parent's request, and
// every one draws on the same processor (forked.h); the renderers take
// turns in short bursts of frames. The first frames of a burst follow
// another renderer's and find the caches full of its data, and every
// renderer needs two or three frames to draw at its steady pace again;
// they are not counted, so every figure is of a renderer drawing frame
// after frame as in a frame loop, while the machine's drift still hits all
// alike. --burst 1 counts every frame, each after another renderer's.
//
// The pictures are checked as well as timed: after a workload's timing,
// every renderer draws each of its lists once more, that picture is
// compared pixel by pixel with ours and must be the one that every timed
// frame of the list drew (a digest of each timed frame, formed after its
// time was taken, says so). The run ends with exit status 1 when a peer's
// picture differs from ours in more than 1% of the screen, or when
// llvmpipe does not run the rasterizing threads it was asked for.
//
// usage: rasterbench [--frames N] [--warmup N] [--burst N] [--track DIR] [--lap N]
//                    [--workloads LETTERS] [--ours] [--baseline] [--path NAME]
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench/bench.h"
#include "bench/forked.h"
#include "files/files.h"
#include "render/render.h"
#include "scene/simd.h"
#include "tools/pilot/pilot.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The most rasterizing threads llvmpipe starts, however many it is asked
// for (Debian 12's Mesa: asked for 40 or 64, it starts 32).
constexpr int llvmpipemost = 32;

double msince(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

struct options {
    int frames = 200;                 // timed frames of every renderer on every workload
    int warmup = 10;                  // rounds of bursts not counted at all
    int burst = 8;                    // frames a renderer draws in its turn
    const char* track = nullptr;      // a directory holding tracks/track5
    int lap = 0;                      // frames of the lap at most; 0: the whole lap
    std::string workloads = "abcde";  // which of them to run
    bool oursonly = false;            // our renderer alone, no coverage: for instruction counts
    // Our code path, the widest one the processor runs unless named:
    // baseline (--baseline), avx2 or avx512.
    std::string path;
};

[[noreturn]] void usage()
{
    std::fputs("usage: rasterbench [--frames N] [--warmup N] [--burst N] [--track DIR] [--lap N]\n"
               "                   [--workloads LETTERS] [--ours] [--baseline] [--path NAME]\n",
               stderr);
    std::exit(2);
}

options parse(int argc, char** argv)
{
    options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--ours") {
            o.oursonly = true;
            continue;
        }
        if (a == "--baseline") {
            o.path = "baseline";
            continue;
        }
        if (i + 1 >= argc)
            usage();
        const char* v = argv[++i];
        if (a == "--frames")
            o.frames = std::max(1, std::atoi(v));
        else if (a == "--warmup")
            o.warmup = std::max(0, std::atoi(v));
        else if (a == "--burst")
            o.burst = std::max(1, std::atoi(v));
        else if (a == "--track")
            o.track = v;
        else if (a == "--lap")
            o.lap = std::max(1, std::atoi(v));
        else if (a == "--workloads")
            o.workloads = v;
        else if (a == "--path")
            o.path = v;
        else
            usage();
    }
    return o;
}

// displaysdl into a 320 x 240 16-bit surface, with a buffer of its own.
class ours : public renderer {
public:
    ours(SDL_Surface* surface, const std::vector<workload>& loads)
        : screen(surface), distmin((benchw + 1) * (benchh + 1))
    {
        for (const workload& w : loads)
            lists.push_back(w.lists);
    }
    // Charged, as the peers are, for a finished picture in the screen's
    // rows and for the reset of its buffers (the last pass of a frame puts
    // its own depths back to 1/far for the next, as it writes distmin), and
    // for the shade and the screen colour of each face, which the peers are
    // handed.
    double frame(int w, int list) override
    {
        facelist& faces = lists[w][list];
        const auto start = clock_type::now();
        draw(faces);
        return msince(start);
    }
    picture shot() override
    {
        picture p(benchw * benchh);
        for (int row = 0; row < benchh; row++)
            std::memcpy(&p[row * benchw],
                        static_cast<uint8_t*>(screen->pixels) + row * screen->pitch,
                        benchw * sizeof p[0]);
        return p;
    }
    uint64_t digest() override
    {
        return digestof(static_cast<const uint16_t*>(screen->pixels), screen->pitch);
    }
    void draw(std::span<facerec> faces)
    {
        displaysdl(screen, faces, static_cast<int>(faces.size()) - 1, distmin, benchw, benchh,
                   static_cast<float>(focal), benchfar, bgcolour{0, 0, 0, benchbg});
    }
    // Pixels of the screen that the last frame reached: every entry of the
    // inverse-depth buffer above its start value, whatever its layout.
    long reached() const
    {
        return std::count_if(distmin.begin(), distmin.end(),
                             [](float v) { return v > 1 / benchfar; });
    }

private:
    SDL_Surface* screen;
    std::vector<float> distmin;
    std::vector<std::vector<facelist>> lists;  // our own copies: drawing writes shade and pixel
};

// Fills every face's pixel with the colour our rasterizer gives it.
void colour(ours& r, workload& w)
{
    for (facelist& l : w.lists)
        r.draw(l);
}

// Pixels covered per frame, overdraw included: each face drawn alone, its
// pixels counted, summed over the face list; for a workload of many lists
// the mean over a sample of them.
double coverage(ours& r, const workload& w)
{
    constexpr size_t samples = 24;
    const size_t step = std::max<size_t>(1, w.lists.size() / samples);
    double total = 0;
    int counted = 0;
    for (size_t l = 0; l < w.lists.size(); l += step, counted++) {
        const facelist& list = w.lists[l];
        for (size_t i = 1; i < list.size(); i++) {
            facelist one = {facerec{}, list[i]};
            r.draw(one);
            total += static_cast<double>(r.reached());
        }
    }
    return total / counted;
}

// The share of pixels in which two pictures differ, and the most that a
// peer's picture may differ from ours: edges that fall a hair to one side
// or the other, and ties decided otherwise, stay well below it; a renderer
// that drew other faces or another colour does not.
constexpr double maxunlike = 0.01;

// Frames at the start of a burst that are not counted, at most.
constexpr int settleframes = 3;

double differing(const picture& a, const picture& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return static_cast<double>(n) / static_cast<double>(a.size());
}

// ---- The track: a lap through the real frame loop, the pilot driving -----

constexpr float lapframetime = 0.02f;  // s: every frame of the lap takes this long
// A lap the pilot cannot finish (an open road it has left, a car stuck)
// ends after this many frames, 600 s.
constexpr int lapframelimit = 30000;
// The lap's face lists kept at most: on the bundled track a list every 8 m
// or so, few enough that a run's timed frames go round them all.
constexpr size_t lapsamples = 256;

constexpr int stages = static_cast<int>(framestage::drive) + 1;

// What the probe keeps of the lap: the clipped face lists, or the times.
struct lapcapture {
    std::vector<facelist>* lists = nullptr;
    long clipped = 0;             // frames clipped so far
    long stride = 1;              // every stride-th frame's list is kept
    clock_type::time_point mark;  // when the last stage ended
    std::vector<double> stagems[stages];
} capture;

// Keeps the clipped list of every stride-th frame. When the lists reach
// `lapsamples`, every other one goes and the stride doubles, so that the
// lists sample the whole lap evenly, however long it is.
void keepclipped(framestage ended, std::span<const facerec> faces)
{
    if (ended != framestage::clip || capture.clipped++ % capture.stride != 0)
        return;
    std::vector<facelist>& lists = *capture.lists;
    lists.emplace_back(faces.begin(), faces.end());
    if (lists.size() < lapsamples)
        return;
    for (size_t i = 1; 2 * i < lists.size(); i++)
        lists[i] = std::move(lists[2 * i]);
    lists.resize(lists.size() / 2);
    capture.stride *= 2;
}

void timestage(framestage ended, std::span<const facerec>)
{
    const auto now = clock_type::now();
    capture.stagems[static_cast<int>(ended)].push_back(
        std::chrono::duration<double, std::milli>(now - capture.mark).count());
    capture.mark = now;
}

// Drives the track in the current directory through the loop's own steps,
// the pilot at the keys, for one lap (round a circuit to where it started,
// or to the end of an open road) or `frames` frames, whichever ends first.
void drivelap(SDL_Surface* screen, int frames, bool report, const frameprobe& probe)
{
    loopstate s;
    startup(s, trackpath);
    s.probe = probe;
    pilot p = makepilot(s);
    const framesource keys = pilotsource(p, lapframetime);
    framerecord done;
    int f = 0;
    while (f < frames && !s.quit) {
        capture.mark = clock_type::now();
        framestep(s, screen, keys, done);
        if (!done.drawn)
            break;
        f++;
        if (lapped(p, s))
            break;
    }
    if (report)
        std::printf("lap: %s, %d frames of %.2f s, %.0f m\n",
                    !lapped(p, s) ? "cut short"
                    : p.circuit   ? "a whole lap"
                                  : "to the road's end",
                    f, lapframetime, s.distance);
    release(s);
}

constexpr const char* stagenames[stages] = {"world motion",       "traffic",  "road contact",
                                            "culling, placement", "clipping", "rasterizing",
                                            "driving step"};

void printstages()
{
    double total = 0;
    double ms[stages];
    for (int k = 0; k < stages; k++)
        total += ms[k] = median(capture.stagems[k]);
    std::printf("\n(e) the whole frame on the lap, median ms per stage (%zu frames)\n",
                capture.stagems[0].size());
    for (int k = 0; k < stages; k++)
        std::printf("  %-20s %8.4f  %5.1f%%\n", stagenames[k], ms[k], 100 * ms[k] / total);
    std::printf("  %-20s %8.4f\n", "frame", total);
    std::printf("  everything but rasterizing: %.1f%% of the frame\n",
                100 * (total - ms[static_cast<int>(framestage::raster)]) / total);
}

int run(const options& opt)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // A format may leave SDL's error text unused: printf ignores it.
    SDL_Surface* screen = openscreen(SDL_SWSURFACE, {stdout, "Couldn't initialize SDL: %s\n",
                                                     "rasterbench: no 320 x 240 5-6-5 surface\n"});
    if (!screen)
        return 1;
    // SDL turns Ctrl-C and SIGTERM into a quit event, which a benchmark
    // never reads: they end it at once instead, as they would without SDL,
    // and the renderer processes with it.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (screen->format->Rmask != 0xF800 || screen->format->Gmask != 0x07E0) {
        std::puts("rasterbench: no 320 x 240 5-6-5 surface");
        return 1;
    }

    const int cpu = pinprocess();
    if (!opt.path.empty() && !usecodepathnamed(opt.path)) {
        std::printf("rasterbench: this processor has no %s path\n", opt.path.c_str());
        return 2;
    }
    const auto wanted = [&opt](char letter) {
        return opt.workloads.find(letter) != std::string::npos;
    };
    std::vector<workload> loads;
    if (wanted('a'))
        loads.push_back(medium());
    if (wanted('b'))
        loads.push_back(manysmall());
    if (wanted('c'))
        loads.push_back(fewlarge());
    if (opt.track && chdir(opt.track) != 0) {
        std::perror(opt.track);
        return 1;
    }
    if (opt.track && wanted('d')) {
        workload lap{"(d) track lap", {}, neardist};
        capture.lists = &lap.lists;
        drivelap(screen, opt.lap > 0 ? opt.lap : lapframelimit, true, keepclipped);
        if (!lap.lists.empty())  // a track whose loop ends at once draws nothing
            loads.push_back(std::move(lap));
    }

    std::vector<double> covered;
    {
        ours probe(screen, {});
        for (workload& w : loads) {
            colour(probe, w);
            covered.push_back(opt.oursonly ? 0 : coverage(probe, w));
        }
    }

    struct entry {
        std::string name;
        std::unique_ptr<renderer> r;
    };
    std::vector<entry> all;
    const int cores = processors();
    std::vector<std::string> failures;  // each makes the run end in failure
    if (!opt.oursonly) {
        // llvmpipe's thread count is counted, not taken on trust: the
        // column names the threads it really runs.
        const auto llvmpipe = [&](int threads, int want) {
            auto r = makeosmesa(loads, threads);
            if (!r)
                return;
            const int n = r->threads();
            if (n != want)
                failures.push_back("llvmpipe, asked for " + std::to_string(want) +
                                   " rasterizing threads, runs " + std::to_string(n));
            all.push_back({"llvmpipe " + std::to_string(n) + (n == 1 ? " thread" : " threads"),
                           std::move(r)});
        };
        llvmpipe(0, 1);  // LP_NUM_THREADS=0: it rasterizes in the calling thread
        // One thread a processor, but no more than llvmpipe starts at all:
        // asked for more, it starts its most and the count would fail.
        const int many = std::min(cores, llvmpipemost);
        llvmpipe(many, many);
        if (auto r = makeallegro(loads))
            all.push_back({"Allegro 4", std::move(r)});
    }
    // Alone, ours stays in this process, where callgrind counts it.
    auto make = [&] { return std::make_unique<ours>(screen, loads); };
    all.insert(all.begin(), entry{"ours", opt.oursonly ? make() : forkrenderer(make)});

    std::printf("median ms per frame over %d frames or more (every list of a workload at least"
                " once), renderers taking turns in bursts of %d; ours on its %s path\n",
                opt.frames, opt.burst, codepathname(activecodepath()));
    if (cpu >= 0)
        std::printf("every renderer draws on processor %d of the %d this run may use\n", cpu,
                    cores);
    else
        std::puts("the renderers draw on whichever processor is free: pinning was refused");
    std::printf("%-22s %12s %10s", "workload", "px/frame", "ours");
    for (size_t k = 1; k < all.size(); k++)
        std::printf(" %22s", all[k].name.c_str());
    std::printf(" %10s\n", "ours ns/px");

    std::vector<double> worst(all.size(), 0);  // the largest share unlike ours, over every workload
    for (size_t w = 0; w < loads.size(); w++) {
        const int nlists = static_cast<int>(loads[w].lists.size());
        std::vector<std::vector<double>> times(all.size());
        // What each renderer's timed frames of each list drew.
        struct drawn {
            bool timed = false;
            bool steady = true;  // every timed frame of the list drew the same picture
            uint64_t digest = 0;
        };
        std::vector<std::vector<drawn>> pictures(all.size(), std::vector<drawn>(nlists));
        const int settle = opt.burst > 1 ? std::min(settleframes, opt.burst - 1) : 0;
        const int counted = opt.burst - settle;           // frames of a burst that count
        const int frames = std::max(opt.frames, nlists);  // every list is timed
        const int rounds = opt.warmup + (frames + counted - 1) / counted;
        for (int round = 0; round < rounds; round++)
            // Each round starts with another renderer, so none is always
            // the one that follows a particular other.
            for (size_t k = 0; k < all.size(); k++) {
                const size_t r = (k + round) % all.size();
                // The counted frames of every renderer go through the lists
                // in turn; the frames of a burst that are not counted draw
                // the lists before its first counted one, as the frame loop
                // would have.
                std::vector<int> lists(opt.burst);
                for (int b = 0; b < opt.burst; b++) {
                    const int position = round * counted + b - settle;
                    lists[b] = (position % nlists + nlists) % nlists;
                }
                const std::vector<timedframe> done = all[r].r->burst(static_cast<int>(w), lists);
                for (int b = settle; b < opt.burst && round >= opt.warmup; b++) {
                    times[r].push_back(done[b].ms);
                    drawn& d = pictures[r][lists[b]];
                    d.steady = d.steady && (!d.timed || d.digest == done[b].digest);
                    d.timed = true;
                    d.digest = done[b].digest;
                }
            }

        // Every list once more, the pictures compared pixel by pixel with
        // ours; each must be the picture of every timed frame of its list.
        std::vector<double> unlike(all.size(), 0);  // the largest share on this workload
        std::vector<int> unsteady(all.size(), 0);   // lists drawn differently from frame to frame
        for (int list = 0; list < nlists && !opt.oursonly; list++) {
            picture mine;
            for (size_t k = 0; k < all.size(); k++) {
                all[k].r->frame(static_cast<int>(w), list);
                const picture p = all[k].r->shot();
                const drawn& d = pictures[k][list];
                unsteady[k] += d.timed && (!d.steady || d.digest != digestof(p));
                if (k == 0)
                    mine = p;
                else
                    unlike[k] = std::max(unlike[k], differing(mine, p));
            }
        }
        for (size_t k = 0; k < all.size(); k++)
            if (unsteady[k] > 0)
                failures.push_back(all[k].name + " drew " + std::to_string(unsteady[k]) +
                                   " lists of " + loads[w].name +
                                   " differently from frame to frame");

        const double base = median(times[0]);
        std::printf("%-22s %12.0f %10.3f", loads[w].name.c_str(), covered[w], base);
        for (size_t k = 1; k < all.size(); k++) {
            const double ms = median(times[k]);
            char cell[64];
            // A renderer that drew another picture has no time worth showing.
            if (unlike[k] > maxunlike)
                std::snprintf(cell, sizeof cell, "wrong (%.1f%%)", 100 * unlike[k]);
            else
                std::snprintf(cell, sizeof cell, "%.3f (%.1fx, %.1f%%)", ms, ms / base,
                              100 * unlike[k]);
            std::printf(" %22s", cell);
            worst[k] = std::max(worst[k], unlike[k]);
        }
        if (covered[w] > 0)
            std::printf(" %10.3f", base * 1e6 / covered[w]);
        std::putchar('\n');
        std::fflush(stdout);
    }
    if (!opt.oursonly && !loads.empty()) {
        std::puts("peer cells: median ms (its time over ours, the largest share of pixels unlike"
                  " ours in any list)");
        std::printf("largest share unlike ours over every workload:");
        for (size_t k = 1; k < all.size(); k++) {
            std::printf(" %s %.2f%%%s", all[k].name.c_str(), 100 * worst[k],
                        k + 1 < all.size() ? "," : "\n");
            if (worst[k] > maxunlike)
                failures.push_back(all[k].name + " drew another picture than ours");
        }
    }

    if (opt.track && wanted('e')) {
        drivelap(screen, opt.warmup, false, timestage);
        for (std::vector<double>& v : capture.stagems)
            v.clear();
        drivelap(screen, opt.lap > 0 ? opt.lap : lapframelimit, !wanted('d'), timestage);
        printstages();
    }
    all.clear();
    SDL_Quit();
    for (const std::string& f : failures)
        std::printf("rasterbench: %s\n", f.c_str());
    return failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return guarded([&] { return run(parse(argc, argv)); });
}
