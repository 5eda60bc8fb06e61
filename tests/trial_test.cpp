// The time trial through the frame loop, on the bundled track: a lap driven
// by the pilot is kept as the best lap; the same lap driven again two
// seconds late races its ghost, in step with a plain run of the same keys.
// The ghost changes nothing the loop keeps, the frames differ from the
// plain run's only where the clock and the ghost car are drawn, and the
// ghost stands where the first lap's car stood at the same time into its
// lap. The slower lap leaves the best lap as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "files/files.h"
#include "render/render.h"
#include "tools/pilot/pilot.h"
#include "tools/qvrun/recording.h"
#include "tools/qvrun/trial.h"

namespace {

namespace fs = std::filesystem;

constexpr float frametime = 1.0f / 60.0f;
constexpr int latestart = 120;  // frames the second lap waits at the line

std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The pilot's keys from frame `from` on.
framesource pilotfrom(pilot& p, const int& frame, int from)
{
    return {[&p, &frame, from](const loopstate& s, std::vector<SDL_Event>& events) {
                if (frame >= from)
                    for (const SDL_Event& e : pilotkeys(p, s))
                        events.push_back(e);
            },
            frametime};
}

uint16_t pixel(const SDL_Surface* screen, int row, int col)
{
    return static_cast<const uint16_t*>(screen->pixels)[row * screen->pitch / 2 + col];
}

bool inbox(const screenbox& b, int row, int col)
{
    return col >= b.left && col < b.left + b.width && row >= b.top && row < b.top + b.height;
}

// The screen rectangle that the ghost car's bounding sphere can reach, a
// pixel wider on every side; the whole screen when the sphere reaches the
// viewer's plane.
screenbox reach(const objrec& car)
{
    const double r = car.radius, z = car.zcen;
    if (z - r <= neardist)
        return {0, 0, static_cast<int>(screenw), static_cast<int>(screenh)};
    const auto lowest = [&](double v) { return (v - r) / (v - r < 0 ? z - r : z + r); };
    const auto highest = [&](double v) { return (v + r) / (v + r > 0 ? z - r : z + r); };
    const int left = static_cast<int>(screenw / 2 + focal * lowest(car.ycen)) - 1;
    const int right = static_cast<int>(screenw / 2 + focal * highest(car.ycen)) + 2;
    const int top = static_cast<int>(screenh / 2 - focal * highest(car.xcen)) - 1;
    const int bottom = static_cast<int>(screenh / 2 - focal * lowest(car.xcen)) + 2;
    return {left, top, right - left, bottom - top};
}

class TimeTrial : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "trial_test.XXXXXX").string();
        data = mkdtemp(name.data());
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        fs::current_path(fs::path(QUORVEX_TESTS).parent_path());
        screen = openscreen(SDL_SWSURFACE);
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override
    {
        fs::current_path(start);
        fs::remove_all(data);
    }

    // Start-up, with the header of a recording of the run.
    void begin(loopstate& s, recordheader& h)
    {
        sceneplaces places;
        startup(s, trackpath, &places);
        std::string error;
        ASSERT_TRUE(readtrackfiles(trackpath, places, h.files, error)) << error;
        h.masks[0] = screen->format->Rmask;
        h.masks[1] = screen->format->Gmask;
        h.masks[2] = screen->format->Bmask;
    }

    // The trial of `s`, racing the best lap on record, drawn into `canvas`
    // and recorded.
    void starttrial(timetrial& t, loopstate& s, const recordheader& h, SDL_Surface*& canvas)
    {
        std::string error;
        ASSERT_TRUE(begintrial(t, s, h.files, "", error)) << error;
        canvas = trialcanvas(t, screen);
        ASSERT_NE(canvas, nullptr);
        recordtrial(t, h);
    }

    fs::path start = fs::current_path();
    fs::path data;  // the scratch XDG_DATA_HOME
    SDL_Surface* screen = nullptr;
};

TEST_F(TimeTrial, RacesTheGhostOfTheBestLap)
{
    // The first lap: the best on record once it ends.
    std::vector<point3> places(1);  // the viewer in the first piece's frame, by frame from 1
    {
        loopstate s;
        recordheader h;
        begin(s, h);
        timetrial t;
        SDL_Surface* canvas = nullptr;
        ASSERT_NO_FATAL_FAILURE(starttrial(t, s, h, canvas));
        std::string error;
        EXPECT_FALSE(t.ghosted);
        pilot p = makepilot(s);
        int frame = 1;
        const framesource keys = pilotfrom(p, frame, 1);
        framerecord done;
        for (; t.laps.laps.empty(); frame++) {
            ASSERT_LT(frame, 20000) << "no lap";
            const float at = s.elapsed;
            framestep(s, canvas, keys, done);
            trialframe(t, s, screen, done, at, !t.laps.laps.empty());
            places.push_back(tolocal(s.objects[t.laps.first], {0, 0, 0}));
        }
        ASSERT_TRUE(endtrial(t, s, error)) << error;
        EXPECT_EQ(t.newbest, t.laps.laps[0]);
        closeloop(s);
    }
    const fs::path records = data / "quorvex" / "records";
    const std::string kept = slurp(records);
    ASSERT_NE(kept, "");

    // The same lap two seconds late against its ghost, and without.
    screen = openscreen(SDL_SWSURFACE);
    ASSERT_NE(screen, nullptr);
    loopstate a;
    recordheader h;
    begin(a, h);
    loopstate b = a;  // the plain run, of the same start-up
    timetrial t;
    SDL_Surface* canvas = nullptr;
    ASSERT_NO_FATAL_FAILURE(starttrial(t, a, h, canvas));
    std::string error;
    ASSERT_TRUE(t.ghosted);
    const SDL_PixelFormat* f = screen->format;
    SDL_Surface* plain = SDL_CreateRGBSurface(SDL_SWSURFACE, screenw, screenh, f->BitsPerPixel,
                                              f->Rmask, f->Gmask, f->Bmask, 0);
    ASSERT_NE(plain, nullptr);
    pilot pa = makepilot(a), pb = makepilot(b);
    int frame = 1;
    const framesource ka = pilotfrom(pa, frame, latestart), kb = pilotfrom(pb, frame, latestart);
    framerecord da, db;
    std::vector<uint16_t> dashboard;  // the plain frame's clock box in frame 1
    int ghostframes = 0, ghostpixels = 0;
    int lapbegan = 1;  // the frame that began the lap under way
    float lapstart = 0;
    for (; t.laps.laps.empty(); frame++) {
        ASSERT_LT(frame, 20000) << "no lap";
        const float at = a.elapsed;
        framestep(a, canvas, ka, da);
        trialframe(t, a, screen, da, at, false);
        framestep(b, plain, kb, db);

        // Nothing the loop keeps sees the ghost.
        ASSERT_EQ(a.count, b.count);
        for (int i = 1; i <= a.count; i++)
            ASSERT_TRUE(std::equal(a.objects[i].fx, a.objects[i].fx + 4, b.objects[i].fx) &&
                        std::equal(a.objects[i].fz, a.objects[i].fz + 4, b.objects[i].fz))
                << "object " << i << " in frame " << frame;
        ASSERT_EQ(a.drive.speed, b.drive.speed) << frame;
        ASSERT_EQ(a.piece, b.piece) << frame;

        // The ghost where the first lap's car was at the same time into
        // the lap, from the start of its lap again as a new lap begins.
        if (t.laps.lapstart != lapstart)
            lapbegan = frame, lapstart = t.laps.lapstart;
        const size_t k = static_cast<size_t>(frame - lapbegan + 1);
        ASSERT_EQ(t.ghost.placed, k < places.size() - 1) << frame;
        if (t.ghost.placed) {
            const point3 g = tolocal(a.objects[t.laps.first], t.ghost.place);
            ASSERT_NEAR(g.x, places[k].x, 1e-6) << frame;
            ASSERT_NEAR(g.y, places[k].y, 1e-6) << frame;
            ASSERT_NEAR(g.z, places[k].z, 1e-6) << frame;
        }

        // The frames differ where the clock and the ghost are drawn alone;
        // the clock covers the dashboard and nothing of the world.
        const screenbox ghost =
            a.shown ? reach(a.objects[static_cast<size_t>(a.count) + 1]) : screenbox{0, 0, 0, 0};
        ghostframes += a.shown;
        std::vector<uint16_t> box;
        for (int row = 0; row < static_cast<int>(screenh); row++)
            for (int col = 0; col < static_cast<int>(screenw); col++) {
                const bool differs = pixel(screen, row, col) != pixel(plain, row, col);
                if (inbox(clockbox, row, col)) {
                    box.push_back(pixel(plain, row, col));
                    continue;
                }
                ghostpixels += differs;
                ASSERT_TRUE(!differs || inbox(ghost, row, col))
                    << "frame " << frame << " row " << row << " column " << col;
            }
        if (dashboard.empty())
            dashboard = box;
        ASSERT_EQ(box, dashboard) << "the world reaches the clock's place in frame " << frame;
    }
    EXPECT_GT(ghostframes, 1000);
    EXPECT_GT(ghostpixels, 100000);
    // Slower by the wait: the record stays.
    EXPECT_EQ(t.laps.laps[0] > t.best, true);
    ASSERT_TRUE(endtrial(t, a, error)) << error;
    EXPECT_EQ(t.newbest, -1);
    EXPECT_EQ(slurp(records), kept);
    SDL_FreeSurface(plain);
    closeloop(a);
}

}  // namespace
