#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "files/files.h"
#include "render/render.h"
#include "road/road.h"
#include "tools/common/hash.h"
#include "traffic/traffic.h"

namespace {

const std::string fixtures = std::string(QUORVEX_TESTS) + "/fixtures";

// Runs the loop's start-up from the e2e fixture folder (whose tracks/ the
// scene files name) and returns the refusal it made, or "" when it made none.
std::string refusal(loopstate& s, const std::string& scene)
{
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(fixtures + "/e2e");
    const std::string message = failureof([&] { startup(s, scene.c_str()); });
    std::filesystem::current_path(here);
    return message;
}

struct Loop : testing::Test {
    SDL_Surface* screen = nullptr;
    loopstate s;
    void SetUp() override
    {
        screen = openscreen(0);
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override { closeloop(s); }
    void frame(float frametime) { frame(s, frametime); }
    void frame(loopstate& run, float frametime)
    {
        framestep(run, screen, {nullptr, frametime}, done);
        ASSERT_TRUE(done.drawn);
    }
    framerecord done;
};

SDL_Event keyevent(uint8_t type, SDLKey sym)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = sym;
    return e;
}

}  // namespace

TEST(Startup, RefusesTracksTheLoopCannotRun)
{
    struct refusalcase {
        const char* scene;
        const char* message;
    };
    const refusalcase cases[] = {
        {"../app/twoobjects",
         "Error: '../app/twoobjects' - 2 objects; objects 1 to 3 must be the instruments\r\n"},
        {"../app/badlink",
         "Error: '../app/badlink' object 5 - link 6 is not an object of the track\r\n"},
    };
    for (const refusalcase& c : cases) {
        loopstate s;
        EXPECT_EQ(refusal(s, c.scene), c.message);
        freetypes();
    }
}

TEST(Startup, ShiftsEveryMovingObjectBackOnce)
{
    loopstate s;
    ASSERT_EQ(refusal(s, "tracks/track5"), "");
    EXPECT_EQ(s.count, 8);
    EXPECT_EQ(s.objects[1].fz[0], 2.0);  // the instruments are of kind 0
    for (int i = 4; i <= 8; i++)
        EXPECT_EQ(s.objects[i].fz[0], 10.0 * (i - 4) - 0.3) << i;
    release(s);
}

TEST(Frame, TickDifferenceSurvivesTheCounterWrap)
{
    EXPECT_EQ(ticktime(0xFFFFFFF0u, 0x10u), 0.032f);
    EXPECT_EQ(ticktime(1000, 1020), 0.02f);
}

TEST(Frame, StatisticsLines)
{
    struct statscase {
        float distance, elapsed, frames;
        const char* want;
    };
    const statscase cases[] = {
        {1234.5f, 60, 3000,
         "\r\nDistance: 1.23 km\r\nTime: 60.00 seconds\r\nAverage speed: 74.07 km/h\r\n"
         "Average framerate: 50.00 f/s\r\n\r\n"},
        // A quit in a first frame under a millisecond: the averages divide by 0.
        {0, 0, 1,
         "\r\nDistance: 0.00 km\r\nTime: 0.00 seconds\r\nAverage speed: -nan km/h\r\n"
         "Average framerate: inf f/s\r\n\r\n"},
    };
    for (const statscase& c : cases) {
        loopstate s;
        s.distance = c.distance;
        s.elapsed = c.elapsed;
        s.frames = c.frames;
        testing::internal::CaptureStdout();
        printstats(s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
    }
}

TEST(Frame, EventsSetQuitAndReachTheKeys)
{
    loopstate s;
    s.objects.resize(4);
    handleevent(s, keyevent(SDL_KEYDOWN, SDLK_RSHIFT));
    EXPECT_EQ(s.quit, 0);
    EXPECT_EQ(s.drive.dir, 1);
    handleevent(s, keyevent(SDL_KEYDOWN, SDLK_SPACE));
    EXPECT_EQ(s.quit, 1);
    // Events after a quit request are still handled.
    handleevent(s, keyevent(SDL_KEYDOWN, SDLK_LCTRL));
    EXPECT_EQ(s.drive.throttle, 1000);
    handleevent(s, keyevent(SDL_KEYUP, SDLK_LCTRL));
    EXPECT_EQ(s.drive.throttle, 0);

    loopstate closed;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    handleevent(closed, quit);
    EXPECT_EQ(closed.quit, 1);
}

// The frame step asks for the drain's events once the frame has run, hands
// them to the loop in order and says what it handled and the frame time it
// ended with; SDL's queue comes in through pollevents.
TEST_F(Loop, TheFrameStepDrainsTheSourceAfterTheFrame)
{
    ASSERT_EQ(refusal(s, "tracks/track5"), "");
    const auto given = [](const loopstate& t, std::vector<SDL_Event>& events) {
        EXPECT_EQ(t.frames, 1) << "counted before the drain";
        EXPECT_EQ(t.status, ROAD_ON) << "run before the drain";
        events.push_back(keyevent(SDL_KEYDOWN, SDLK_LCTRL));
        events.push_back(keyevent(SDL_KEYDOWN, SDLK_SPACE));
    };
    framestep(s, screen, {given, 0.25f}, done);
    ASSERT_TRUE(done.drawn);
    ASSERT_EQ(done.events.size(), 2u);
    EXPECT_EQ(done.events[0].key.keysym.sym, SDLK_LCTRL);
    EXPECT_EQ(done.events[1].key.keysym.sym, SDLK_SPACE);
    EXPECT_EQ(s.drive.throttle, 1000);
    EXPECT_EQ(s.quit, 1);
    EXPECT_EQ(done.frametime, 0.25f);
    EXPECT_EQ(s.frametime, 0.25f);
    EXPECT_EQ(s.elapsed, 0.25f);

    SDL_Event up = keyevent(SDL_KEYUP, SDLK_LCTRL);
    ASSERT_EQ(SDL_PushEvent(&up), 0);
    framestep(s, screen, {pollevents, measuredtime}, done);
    ASSERT_EQ(done.events.size(), 1u);
    EXPECT_EQ(done.events[0].type, SDL_KEYUP);
    EXPECT_EQ(s.drive.throttle, 0);
    EXPECT_GE(done.frametime, 0);
    EXPECT_EQ(s.frametime, done.frametime);
    EXPECT_EQ(s.frames, 2);
}

TEST_F(Loop, CarAcceleratesAlongAStraightRoadAndStaysOnIt)
{
    ASSERT_EQ(refusal(s, "tracks/track5"), "");
    handleevent(s, keyevent(SDL_KEYDOWN, SDLK_LCTRL));
    const float dt = 0.02f;
    float v = 0, travelled = 0;
    for (int f = 0; f < 300; f++) {
        frame(dt);
        ASSERT_EQ(s.status, ROAD_ON) << "frame " << f;
        // The first frame steps by the frame time 0. On level road at full
        // throttle a = (1000 - 1.32 v^2 - 500) / 1000.
        const float used = f == 0 ? 0 : dt;
        const float a = (1000 - 1.32f * v * v - 500) / 1000;
        v = v + a * used;
        travelled = travelled + v * used;
        ASSERT_FLOAT_EQ(s.drive.speed, v) << "frame " << f;
    }
    EXPECT_NEAR(s.distance, travelled, 1e-3);
    EXPECT_GT(s.drive.speed, 2.5f);
    // The road has come toward the viewer by the distance driven but the
    // last step, which the next frame applies; the viewer stands 1.2 above it.
    const objrec& road = s.objects[4];
    EXPECT_NEAR(road.fz[0], -0.3 - (s.distance - s.drive.fwdstep), 1e-3);
    EXPECT_NEAR(road.fx[0], -1.2, 1e-6);
    EXPECT_NEAR(road.fy[0], 0, 1e-6);
}

TEST_F(Loop, OrbiterTurnsAboutItsLinkAsItStandsInTheFrame)
{
    ASSERT_EQ(refusal(s, "../app/orbit"), "");
    s.frametime = 0.1f;
    frame(0.1f);
    // The link (object 6) comes later in the array, so the orbiter turned
    // about its unmoved vertical axis through y = 2, z = 7.7 by 0.5 rad/s.
    const double orbit = 0.5 * 0.1f, spin = 1.57 * 0.1f;
    const objrec& orbiter = s.objects[5];
    EXPECT_NEAR(orbiter.fx[0], 3, 1e-12);
    EXPECT_NEAR(orbiter.fy[0], 2 - 2 * std::cos(orbit), 1e-12);
    EXPECT_NEAR(orbiter.fz[0], 7.7 - 2 * std::sin(orbit), 1e-12);
    // The spinner turned about its own forward axis by 1.57 rad/s: its
    // origin stayed.
    const objrec& spinner = s.objects[6];
    EXPECT_NEAR(spinner.fy[0], 2, 1e-12);
    EXPECT_NEAR(spinner.fx[1] - spinner.fx[0], std::cos(spin), 1e-12);
    EXPECT_NEAR(spinner.fy[1] - spinner.fy[0], std::sin(spin), 1e-12);
}

namespace {

struct probed {
    framestage stage;
    size_t faces;  // entries of the list it passed, [0] included
};
std::vector<probed> seen;

void record(framestage ended, std::span<const facerec> faces)
{
    seen.push_back({ended, faces.size()});
}

}  // namespace

TEST_F(Loop, AProbeSeesEveryStageOfTheFrameInOrder)
{
    ASSERT_EQ(refusal(s, "tracks/track5"), "");
    seen.clear();
    s.probe = record;
    frame(0.02f);
    using fs = framestage;
    const fs order[] = {fs::motion, fs::traffic, fs::road, fs::view,
                        fs::clip,   fs::raster,  fs::drive};
    ASSERT_EQ(seen.size(), std::size(order));
    for (size_t k = 0; k < seen.size(); k++)
        EXPECT_EQ(seen[k].stage, order[k]) << k;
    // The road ahead and the three dials are in view: the gathered faces
    // and the clipped ones come as lists counting from 1; the other stages
    // make none.
    EXPECT_GT(seen[3].faces, 1u);
    EXPECT_GT(seen[4].faces, 1u);
    for (const size_t k : {0, 1, 2, 5, 6})
        EXPECT_EQ(seen[k].faces, 0u) << k;
}

// FNV-1a over the screen's rows.
uint64_t screenhash(SDL_Surface* screen)
{
    uint64_t h = fnvoffset;
    for (int k = 0; k < screen->h; k++) {
        const auto* row = static_cast<const uint8_t*>(screen->pixels) + k * screen->pitch;
        h = fnv1a(std::span(row, 2 * static_cast<size_t>(screen->w)), h);
    }
    return h;
}

// Every subsystem's state is released with the loop's: a start-up after
// another track's run in the same process runs as the first did, frame for
// frame, its traffic and all.
TEST_F(Loop, ASecondStartUpRunsAsTheFirst)
{
    const std::filesystem::path here = std::filesystem::current_path();
    const auto run = [&](const std::string& dir, int frames) {
        std::filesystem::current_path(dir);
        startup(s, trackpath);
        std::filesystem::current_path(here);
        // Both tracks have traffic: the cars follow the track's objects.
        EXPECT_GT(s.ntraffic, 0) << dir;
        EXPECT_GE(s.objects[s.count].type, firstcartype) << dir;
        handleevent(s, keyevent(SDL_KEYDOWN, SDLK_LCTRL));
        std::vector<uint64_t> hashes;
        for (int f = 0; f < frames; f++) {
            frame(0.05f);
            hashes.push_back(screenhash(screen));
        }
        hashes.push_back(static_cast<uint64_t>(s.count));
        release(s);
        s = loopstate{};
        return hashes;
    };
    const std::string bundled = std::string(QUORVEX_TESTS) + "/..";
    const std::vector<uint64_t> first = run(bundled, 40);
    run(fixtures + "/tools", 10);
    EXPECT_EQ(run(bundled, 40), first);
}

TEST_F(Loop, ATrafficCarStopsTheCarLikeAnyObstacle)
{
    // The bundled track, whose traffic starts 1.25 to either side of the
    // centre line.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(std::string(QUORVEX_TESTS) + "/..");
    startup(s, trackpath);
    std::filesystem::current_path(here);
    ASSERT_GT(s.ntraffic, 0);
    frame(0.02f);
    ASSERT_EQ(s.status, ROAD_ON);

    // The first car of lane 1: an object the traffic appended, of a car type.
    const int carindex = s.count - 2 * s.ntraffic + 1;
    const objrec& car = s.objects[carindex];
    ASSERT_GE(car.type, firstcartype);
    ASSERT_LE(car.type, lastcartype);
    ASSERT_EQ(car.kind, KIND_OBSTACLE);

    // Bring the middle of its box to the viewer; the lanes move with the
    // road, so the next placement puts the car there again.
    const double u = (car.xmin + car.xmax) / 2.0, v = (car.ymin + car.ymax) / 2.0,
                 w = (car.zmin + car.zmax) / 2.0;
    double p[3];
    const double* f[3] = {car.fx, car.fy, car.fz};
    for (int c = 0; c < 3; c++)
        p[c] =
            f[c][0] + u * (f[c][1] - f[c][0]) + v * (f[c][2] - f[c][0]) + w * (f[c][3] - f[c][0]);
    for (int i = 1; i <= s.count; i++)
        if (s.objects[i].kind > 0)
            translat(s.objects[i], -p[0], -p[1], -p[2]);
    s.drive.speed = 10;

    // The same spot with the car taken out of the obstacles is on the road,
    // and the car drives on.
    loopstate without = s;
    without.objects[carindex].kind = KIND_SCENERY;
    for (int n = 0; n < 10; n++) {
        frame(without, 0.02f);
        ASSERT_EQ(without.status, ROAD_ON) << "frame " << n;
    }
    EXPECT_GT(without.drive.speed, 9.0f);

    for (int n = 0; n < 10; n++) {
        frame(0.02f);
        ASSERT_EQ(s.status, ROAD_OFF) << "frame " << n;
        ASSERT_EQ(s.drive.drag, 1000.0f);
    }
    EXPECT_LT(s.drive.speed, 4.0f);
}
