// The bundled track through the simulator's own frame loop: it starts up
// without refusal, and a driver that only sees what the loop keeps (the
// road piece under the car and the objects around it) drives a whole lap
// with the keyboard, traffic and all, without leaving the road; the lap
// timer times that lap. The lap timer's rules on made-up runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "files/files.h"
#include "road/road.h"
#include "tools/pilot/pilot.h"
#include "traffic/traffic.h"

namespace {

namespace fs = std::filesystem;

const fs::path root = fs::path(QUORVEX_TESTS).parent_path();  // holds tracks/

constexpr float frametime = 1.0f / 60.0f;
constexpr int maxframes = 400 * 60;  // a lap takes about 215 s

// The lap leaves its key events here, in the build's test folder, as a
// script for tools/qvrun: `qvrun -t 0.016666667 -s lap.qvs FRAMES` drives
// the same lap frame for frame (the screenshots of the README come from it).
constexpr const char* lapscript = "lap.qvs";

fs::path origindir;  // where the test started: the build's test folder

// The keys of the pilot's events as a qvrun script names them.
const char* keyname(SDLKey sym)
{
    switch (sym) {
    case SDLK_RIGHT:
        return "right";
    case SDLK_LEFT:
        return "left";
    case SDLK_LCTRL:
        return "lctrl";
    case SDLK_LALT:
        return "lalt";
    case SDLK_LSHIFT:
        return "lshift";
    default:
        return "?";
    }
}

class BundledTrack : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // never a window
        origindir = fs::current_path();
        fs::current_path(root);
        refusal = failureof([] { startup(s, trackpath); });
        fs::current_path(origindir);
    }
    static void TearDownTestSuite() { closeloop(s); }
    static loopstate s;
    static std::string refusal;
};
loopstate BundledTrack::s;
std::string BundledTrack::refusal;

TEST_F(BundledTrack, StartsUpWithoutRefusal)
{
    EXPECT_EQ(refusal, "");
    // The traffic cars follow the track's objects.
    ASSERT_GT(s.ntraffic, 0);
    EXPECT_GE(s.objects[s.count].type, firstcartype);
    EXPECT_LE(s.objects[s.count].type, lastcartype);
}

TEST_F(BundledTrack, DrivesALapOnTheRoad)
{
    ASSERT_EQ(refusal, "");
    SDL_Surface* screen = openscreen(0);
    ASSERT_NE(screen, nullptr);

    pilot p = makepilot(s);
    ASSERT_TRUE(p.circuit);

    std::ofstream script(origindir / lapscript);
    script << "# The lap of lap_test at a frame time of 1/60 s.\n";

    // The pilot at the keys, looking at each frame as it was drawn.
    const framesource keys = pilotsource(p, frametime);
    framerecord done;
    int piece = 0, advances = 0, frame = 0;
    double startalong = 0, worst = 0;
    bool moved = false;
    laptimer timer = makelaptimer(s);
    float crossed = -1;  // the run time at the start of the frame over the start line
    for (frame = 1; frame <= maxframes; frame++) {
        const float start = s.elapsed;
        framestep(s, screen, keys, done);
        timelap(timer, s, start);
        ASSERT_TRUE(done.drawn);
        for (const SDL_Event& e : done.events)
            script << frame << (e.type == SDL_KEYDOWN ? " down " : " up ")
                   << keyname(e.key.keysym.sym) << "\n";
        ASSERT_EQ(s.status, ROAD_ON)
            << "frame " << frame << ", piece " << s.piece << ", speed " << s.drive.speed;
        if (frame == 1) {
            ASSERT_EQ(s.piece, p.first);
            piece = p.first;
            startalong = whereon(s.objects[p.first]).along;
        } else if (s.piece != piece) {
            // Every piece of the circuit in turn, the bridge deck among them:
            // the road contact answers with a deck piece only while the car
            // runs on it, 2.7 above the road below.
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
    std::printf("lap: %.2f s, %d frames, %.0f m, largest offset from the centre line %.2f m\n",
                s.elapsed, frame, s.distance, worst);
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
