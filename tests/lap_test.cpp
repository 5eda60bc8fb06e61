// The bundled track through the simulator's own frame loop: it starts up
// without refusal, and a driver that only sees what the loop keeps (the
// road piece under the car and the objects around it) drives a whole lap
// with the keyboard, traffic and all, without leaving the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    for (frame = 1; frame <= maxframes; frame++) {
        framestep(s, screen, keys, done);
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
    std::printf("lap: %.2f s, %d frames, %.0f m, largest offset from the centre line %.2f m\n",
                s.elapsed, frame, s.distance, worst);
}

}  // namespace
