// The shipped tracks through the simulator's own frame loop: each starts up
// without refusal, and a driver that only sees what the loop keeps (the
// road piece under the car and the objects around it) drives a whole lap
// with the keyboard, traffic and all, without leaving the road; the lap
// timer times that lap. Nothing of the world covers the cockpit unless it
// reaches the car: not the traffic passing a car on the centre line, not a
// gate's pillar brushed on the way into it, not a bale the car runs into.
// The lap timer's rules on made-up runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "files/files.h"
#include "render/render.h"
#include "road/road.h"
#include "shipped.h"
#include "tools/common/track.h"
#include "tools/pilot/pilot.h"
#include "tools/qvrun/script.h"
#include "traffic/traffic.h"

namespace {

namespace fs = std::filesystem;

constexpr float frametime = 1.0f / 60.0f;

// The lap leaves its key events in the build's test folder, as a script
// for tools/qvrun: `qvrun -t 0.016666667 -s lap-NAME.qvs FRAMES` drives the
// same lap frame for frame (the screenshots of the README come from it).
fs::path origindir = fs::current_path();  // where the test started: the build's test folder

using surfaceptr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Watches the cockpit frame by frame: the faces the renderer gathered for
// the frame, in camera space (the cockpit's come first: its objects are
// the first of the track), drawn again with the cockpit alone.
class cockpitwatch {
public:
    cockpitwatch(loopstate& state, const SDL_Surface* screen)
        : s(state), alone(surface(screen)), full(surface(screen))
    {
        for (int i = 1; i <= s.count && s.objects[i].kind == KIND_COCKPIT; i++)
            cockpit += s.objects[i].nfaces;
        s.probe = [this](framestage stage, std::span<const facerec> gathered) {
            if (stage == framestage::view)
                faces.assign(gathered.begin(), gathered.end());
        };
    }
    ~cockpitwatch() { s.probe = {}; }
    int cockpitfaces() const { return cockpit; }

    // The pixels of the cockpit that the world covers in the frame just
    // drawn on `screen`.
    int covered(const SDL_Surface* screen) { return compare(1, screen); }
    // The same with the cockpit scaled about the eye by `scale`, the world
    // drawn with it anew.
    int coveredat(float scale) { return compare(scale, nullptr); }

private:
    // Draws faces 1..n of `in` on `out` as the renderer does, over the
    // background `bg`.
    void draw(const std::vector<facerec>& in, int n, SDL_Surface* out, bgcolour bg)
    {
        clipped.resize(2 * (in.size() + 10));
        const int m = fclip(in, n, clipped, neardist, fardist, hfactor, vfactor);
        bg.pixel = static_cast<uint16_t>(SDL_MapRGB(out->format, bg.red, bg.green, bg.blue));
        depth.resize((screenw + 1) * (screenh + 1));
        displaysdl(out, clipped, m, depth, screenw, screenh, static_cast<float>(focal), fardist,
                   bg);
    }

    static uint16_t pixel(const SDL_Surface* p, int row, int col)
    {
        return static_cast<const uint16_t*>(p->pixels)[row * p->pitch / 2 + col];
    }

    int compare(float scale, const SDL_Surface* screen)
    {
        std::vector<facerec> f = faces;
        const int n = static_cast<int>(f.size()) - 1, k = std::min(cockpit, n);
        for (int j = 1; j <= k; j++)
            for (float* v : {&f[j].x1, &f[j].y1, &f[j].z1, &f[j].x2, &f[j].y2, &f[j].z2, &f[j].x3,
                             &f[j].y3, &f[j].z3})
                *v *= scale;
        if (!screen) {
            draw(f, n, full.get(), s.bg);
            screen = full.get();
        }
        // Where the cockpit is drawn: every pixel not of the background.
        draw(f, k, alone.get(), unused);
        const uint16_t none =
            static_cast<uint16_t>(SDL_MapRGB(alone->format, unused.red, unused.green, unused.blue));
        int covered = 0;
        for (unsigned row = 0; row < screenh; row++)
            for (unsigned col = 0; col < screenw; col++) {
                const uint16_t c = pixel(alone.get(), row, col);
                covered += c != none && c != pixel(screen, row, col);
            }
        return covered;
    }

    // A background that no face of the cockpit has: it is grey and black,
    // red, orange, green and white.
    static constexpr bgcolour unused{255, 0, 255, 0};

    // A surface of the screen's size and pixel format.
    static surfaceptr surface(const SDL_Surface* screen)
    {
        const SDL_PixelFormat* f = screen->format;
        return {SDL_CreateRGBSurface(SDL_SWSURFACE, screenw, screenh, f->BitsPerPixel, f->Rmask,
                                     f->Gmask, f->Bmask, f->Amask),
                SDL_FreeSurface};
    }

    loopstate& s;
    int cockpit = 0;
    std::vector<facerec> faces, clipped;
    std::vector<float> depth;
    surfaceptr alone, full;
};

// A shipped track started up in its directory, as the simulator starts it.
class ShippedTrack : public testing::TestWithParam<shippedtrack> {
protected:
    void SetUp() override { start(GetParam().dir); }
    void TearDown() override { closeloop(s); }
    void start(const fs::path& dir)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // never a window
        fs::current_path(dir);
        refusal = failureof([this] { startup(s, trackpath); });
        fs::current_path(origindir);
        ASSERT_EQ(refusal, "");
        screen = openscreen(0);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->format->BitsPerPixel, 16);
    }
    loopstate s;
    std::string refusal;
    SDL_Surface* screen = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Shipped, ShippedTrack, testing::ValuesIn(shippedtracks()), shippedname());

TEST_P(ShippedTrack, StartsUpWithoutRefusal)
{
    EXPECT_EQ(refusal, "");
    // The traffic cars follow the track's objects.
    if (s.ntraffic > 0) {
        EXPECT_GE(s.objects[s.count].type, firstcartype);
        EXPECT_LE(s.objects[s.count].type, lastcartype);
    }
}

TEST_P(ShippedTrack, IsLappedOnTheRoad)
{
    pilot p = makepilot(s);
    ASSERT_TRUE(p.circuit);
    // Never slower than a walk, on average.
    const int maxframes = static_cast<int>(runlength(p, s) / 1.5 / frametime);

    std::ofstream script(origindir / ("lap-" + GetParam().name + ".qvs"));
    script << "# The lap of lap_test on " << GetParam().name << " at a frame time of 1/60 s.\n";

    // The pilot at the keys, looking at each frame as it was drawn.
    const framesource keys = pilotsource(p, frametime);
    cockpitwatch cockpit(s, screen);
    ASSERT_GT(cockpit.cockpitfaces(), 0);
    framerecord done;
    int piece = 0, advances = 0, frame = 0, covered = 0;
    double startalong = 0, worst = 0;
    bool moved = false;
    laptimer timer = makelaptimer(s);
    float crossed = -1;  // the run time at the start of the frame over the start line
    for (frame = 1; frame <= maxframes; frame++) {
        const float start = s.elapsed;
        framestep(s, screen, keys, done);
        timelap(timer, s, start);
        ASSERT_TRUE(done.drawn);
        for (const SDL_Event& e : done.events) {
            const char* key = scriptkeyname(e.key.keysym.sym);
            script << frame << (e.type == SDL_KEYDOWN ? " down " : " up ") << (key ? key : "?")
                   << "\n";
        }
        ASSERT_EQ(s.status, ROAD_ON)
            << "frame " << frame << ", piece " << s.piece << ", speed " << s.drive.speed;
        // Traffic passes in more than a few frames: every fourth will do.
        if (frame % 4 == 0)
            covered += cockpit.covered(screen) > 0;
        if (frame == 1) {
            ASSERT_EQ(s.piece, p.first);
            piece = p.first;
            startalong = whereon(s.objects[p.first]).along;
        } else if (s.piece != piece) {
            // Every piece of the circuit in turn, the bridge decks among
            // them: the road contact answers with a deck piece only while
            // the car runs on it, above the road below.
            ASSERT_EQ(s.piece, piece == p.last ? p.first : piece + 1)
                << "frame " << frame << " after piece " << piece;
            if (piece == p.last)
                crossed = start;
            piece = s.piece;
            advances++;
        }
        const roadplace at = whereon(s.objects[piece]);
        worst = std::max(worst, std::fabs(at.right));
        if (advances == p.last - p.first + 1 && at.along >= startalong)
            break;
        if (moved) {
            ASSERT_GT(s.drive.speed, 0) << "stopped at frame " << frame << ", piece " << piece;
        }
        moved = moved || s.drive.speed > 0;
    }
    ASSERT_LE(frame, maxframes) << "no lap: " << advances << " pieces passed";
    EXPECT_EQ(s.teleports, 0);
    // A standing start: the lap from the start of the run to the crossing.
    ASSERT_EQ(timer.first, p.first);
    EXPECT_EQ(timer.laps, std::vector<float>{crossed});
    EXPECT_EQ(covered, 0) << "frames in which the world covers the cockpit";
    std::printf("%s: a lap of %.0f m in %.2f s, %d frames, largest offset from the centre line "
                "%.2f m\n",
                GetParam().name.c_str(), runlength(p, s), s.elapsed, frame, worst);
}

// The bundled track, driven where the world comes nearest the car.
class NearTheCar : public ShippedTrack {
protected:
    void SetUp() override { start(shippedtracks().front().dir); }

    // Drives the pilot at `offset` from the start until `until` holds, and
    // `after` frames more; counts the frames in which the world covers the
    // cockpit, and (every fourth frame) those in which it would cover the
    // cockpit put back ten times as far from the eye, where it stood once.
    template <class F>
    void drive(double offset, F until, int after)
    {
        pilot p = makepilot(s);
        p.offset = offset;
        const framesource keys = pilotsource(p, frametime);
        cockpitwatch cockpit(s, screen);
        framerecord done;
        for (int frame = 1, left = after; frame <= 20000 && left > 0; frame++) {
            framestep(s, screen, keys, done);
            ASSERT_TRUE(done.drawn);
            covered += cockpit.covered(screen) > 0;
            if (frame % 4 == 0)
                coveredonce += cockpit.coveredat(10) > 0;
            if (reached || until())
                reached = true, left--;
        }
        ASSERT_TRUE(reached);
    }
    // The first object of the type.
    int first(int type) const
    {
        int i = 1;
        while (i < s.count && s.objects[i].type != type)
            i++;
        return i;
    }
    // From the viewer to the nearest point of the object's geometry (its
    // box without the margins).
    static double distance(const objrec& o)
    {
        const point3 l = tolocal(o, {0, 0, 0});
        const double dx = std::fmax(0, std::fmax(o.xmin + 0.2 - l.x, l.x - (o.xmax - 0.8)));
        const double dy = std::fmax(0, std::fmax(o.ymin + 0.2 - l.y, l.y - (o.ymax - 0.2)));
        const double dz = std::fmax(0, std::fmax(o.zmin + 0.2 - l.z, l.z - (o.zmax - 0.2)));
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The viewer stands inside the object's box.
    static bool inbox(const objrec& o)
    {
        const point3 l = tolocal(o, {0, 0, 0});
        return o.xmin < l.x && l.x < o.xmax && o.ymin < l.y && l.y < o.ymax && o.zmin < l.z &&
               l.z < o.zmax;
    }
    bool reached = false;
    int covered = 0, coveredonce = 0;
};

TEST_F(NearTheCar, ACarPassingOnTheCentreLine)
{
    // The car on the centre line until a traffic car's body passes within
    // a metre of the eye.
    const int cars = s.count - 2 * s.ntraffic;
    drive(
        0,
        [&] {
            for (int i = cars + 1; i <= s.count; i++)
                if (distance(s.objects[i]) < 1)
                    return true;
            return false;
        },
        30);
    EXPECT_EQ(covered, 0);
    EXPECT_GT(coveredonce, 0) << "the traffic came no nearer than the old cockpit";
}

TEST_F(NearTheCar, AGatePillarBrushedOnTheWayIn)
{
    // Gate A stands over the right shoulder of the start straight, its
    // pillar on the road's side 3.5 to 3.8 to the right of the centre line:
    // the car goes in beside it.
    drive(
        3.8, [&] { return s.teleports > 0; }, 30);
    EXPECT_EQ(covered, 0);
    EXPECT_GT(coveredonce, 0) << "the pillar came no nearer than the old cockpit";
}

TEST_F(NearTheCar, ABaleHit)
{
    // The bales stand outside the first curve, 4.3 to 5.3 to the left of its
    // centre line: the car on the left shoulder runs along them.
    const int bale = first(35);
    drive(
        -4.2, [&] { return inbox(s.objects[bale]); }, 120);
    EXPECT_EQ(covered, 0);
    EXPECT_GT(coveredonce, 0) << "the bale came no nearer than the old cockpit";
}

// The lap timer on a circuit of pieces 5 to 8, a frame a second: each
// frame's road piece and whether it came with a jump.
TEST(LapTimer, TimesCrossingsGoingTheRoadsWay)
{
    struct frame {
        int piece;
        bool jump = false;
    };
    struct run {
        const char* what;
        std::vector<frame> frames;
        std::vector<float> laps;
    };
    const run runs[] = {
        {"a standing start, two laps", {{5}, {6}, {7}, {8}, {5}, {6}, {7}, {8}, {5}}, {4, 4}},
        {"back over the line and on again",
         {{5}, {6}, {7}, {8}, {5}, {8}, {5}, {6}, {7}, {8}, {5}},
         {4, 6}},
        {"a jump from the last piece onto the first", {{5}, {6}, {7}, {8}, {5, true}, {6}}, {}},
        {"a start elsewhere: timed from the first crossing",
         {{7}, {8}, {5}, {6}, {7}, {8}, {5}},
         {4}},
        {"frames on no piece of the circuit", {{5}, {6}, {7}, {8}, {0}, {0}, {5}}, {6}},
    };
    for (const run& r : runs) {
        laptimer t;
        t.first = 5;
        t.last = 8;
        loopstate s;
        for (size_t k = 0; k < r.frames.size(); k++) {
            s.piece = r.frames[k].piece;
            s.teleports += r.frames[k].jump;
            timelap(t, s, static_cast<float>(k));
        }
        EXPECT_EQ(t.laps, r.laps) << r.what;
    }
}

}  // namespace
