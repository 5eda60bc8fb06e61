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
#include <vector>

#include "app/app.h"
#include "files/files.h"
#include "road/road.h"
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

constexpr double straightlength = 10;
constexpr double curvelength = 20;

// The driver's rule. The steering angle is the curvature of the car's path
// (the yaw step is the angle times the distance covered), so the target
// angle is the road's curvature plus a correction of the lateral offset and
// the heading error. The wheel only moves at its own rate, so the road's
// curvature is taken as its mean over a window around the car, which the
// wheel can follow: it starts turning before a curve and unwinds before its
// end.
// The two gains (per metre of offset, per radian of heading error) make
// the car settle onto the line over a length of about 7 m, damped at 0.8.
constexpr double lateralgain = 0.0225;
constexpr double headinggain = 0.24;
constexpr double steerslack = 0.0005;   // rad around the target where the keys are let go
constexpr int windowsamples = 9;
// Full throttle alone cannot make the curves: above 2.7 m/s the yaw rate is
// at most 0.1 / 0.37, about 0.27 rad/s, so a 45 degree curve of radius
// 25.465 takes at most 6.9 m/s. The driver brakes to a curve speed below
// that before each curve and uses full throttle wherever the braking
// distance to the next curve allows it.
constexpr double curvespeed = 5.5;   // m/s
constexpr double braking = 1.2;      // m/s^2 assumed for the braking distance, downhill included
constexpr double brakeslack = 0.3;   // m/s above the allowed speed before the brake goes on

fs::path origindir;  // where the test started: the build's test folder

// Where the car stands on a road piece: along its centre line from its
// start, to the right of it, and its heading to the right of the road's.
struct placeonroad {
    double along, right, heading;
};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

placeonroad whereon(const objrec& o)
{
    const double f0[3] = {-o.fx[0], -o.fy[0], -o.fz[0]};
    const double ey[3] = {o.fx[2] - o.fx[0], o.fy[2] - o.fy[0], o.fz[2] - o.fz[0]};
    const double ez[3] = {o.fx[3] - o.fx[0], o.fy[3] - o.fy[0], o.fz[3] - o.fz[0]};
    const double ly = dot(f0, ey), lz = dot(f0, ez);
    // The car heads along camera z: in the piece's own plane (ey.z, ez.z).
    const double hy = ey[2], hz = ez[2];
    if (!iscurved(o.type))
        return {lz, ly, std::atan2(hy, hz)};
    const double c = arccentre(o.type);
    const double ry = ly - c, rz = lz, rho = std::hypot(ry, rz);
    // The arc's tangent at the car, pointing the way the piece runs.
    const double ty = c > 0 ? rz / rho : -rz / rho, tz = c > 0 ? -ry / rho : ry / rho;
    const double phi = std::atan2(rz, c > 0 ? -ry : ry);  // 0 at the piece's start
    return {std::fabs(c) * phi, c > 0 ? std::fabs(c) - rho : rho - std::fabs(c),
            std::atan2(tz * hy - ty * hz, ty * hy + tz * hz)};
}

// The main circuit, objects first..last in driving order, closed.
struct circuit {
    const std::vector<objrec>& o;
    int first, last;
    int next(int i) const { return i == last ? first : i + 1; }
    int prev(int i) const { return i == first ? last : i - 1; }
    double length(int i) const { return iscurved(o[i].type) ? curvelength : straightlength; }
    // Positive to the right, as the steering angle.
    double curvature(int i) const { return iscurved(o[i].type) ? 1 / arccentre(o[i].type) : 0; }
    double curvatureat(int i, double along) const
    {
        while (along >= length(i)) {
            along -= length(i);
            i = next(i);
        }
        while (along < 0) {
            i = prev(i);
            along += length(i);
        }
        return curvature(i);
    }
    double tonextcurve(int i, double along) const
    {
        if (iscurved(o[i].type))
            return 0;
        double d = length(i) - along;
        for (int j = next(i); !iscurved(o[j].type); j = next(j))
            d += length(j);
        return d;
    }
};

// The keys the driver holds.
struct keys {
    bool right = false, left = false, throttle = false, brake = false;
};

constexpr struct {
    bool keys::*held;
    SDLKey sym;
    const char* name;  // in a qvrun script
} bindings[] = {
    {&keys::right, SDLK_RIGHT, "right"},
    {&keys::left, SDLK_LEFT, "left"},
    {&keys::throttle, SDLK_LCTRL, "lctrl"},
    {&keys::brake, SDLK_LALT, "lalt"},
};

SDL_Event keyevent(uint8_t type, SDLKey sym)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = sym;
    return e;
}

// The keys of this frame's rule, from where the car stands on piece i.
keys rule(const circuit& c, int i, const placeonroad& at, const drivestate& car)
{
    const double v = car.speed;
    // The wheel turns at most 0.1 / (0.37 v) rad/s: a window of half length
    // 0.08 v^2 ramps the target no faster than that.
    const double half = 0.5 + 0.08 * v * v;
    double mean = 0;
    for (int k = 0; k < windowsamples; k++)
        mean += c.curvatureat(i, at.along - half + 2 * half * k / (windowsamples - 1));
    mean /= windowsamples;
    const double target = mean - lateralgain * at.right - headinggain * at.heading;
    keys k;
    k.right = car.steer < target - steerslack;
    k.left = car.steer > target + steerslack;

    const double ahead = c.tonextcurve(i, at.along);
    const double allowed = std::sqrt(curvespeed * curvespeed + 2 * braking * ahead);
    k.throttle = v < allowed;
    k.brake = v > allowed + brakeslack;
    return k;
}

class BundledTrack : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // never a window
        origindir = fs::current_path();
        fs::current_path(root);
        try {
            startup(s, trackpath);
        } catch (const trackerror& e) {
            refusal = e.message;
        }
        fs::current_path(origindir);
    }
    static void TearDownTestSuite()
    {
        SDL_Quit();
        release(s);
    }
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
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, 0);
    ASSERT_NE(screen, nullptr);

    int first = 1;
    while (s.objects[first].kind != KIND_ROAD)
        first++;
    int last = first;
    while (last < s.count && s.objects[last + 1].kind == KIND_ROAD)
        last++;
    const circuit c{s.objects, first, last};

    std::ofstream script(origindir / lapscript);
    script << "# The lap of lap_test at a frame time of 1/60 s.\n";
    keys held;

    int piece = 0, advances = 0, frame = 0;
    double startalong = 0, worst = 0;
    bool moved = false;
    for (frame = 1; frame <= maxframes; frame++) {
        s.frames = s.frames + 1;
        ASSERT_TRUE(runframe(s, screen));
        ASSERT_EQ(s.status, ROAD_ON)
            << "frame " << frame << ", piece " << s.piece << ", speed " << s.drive.speed;
        if (frame == 1) {
            ASSERT_EQ(s.piece, first);
            piece = first;
            startalong = whereon(s.objects[first]).along;
        } else if (s.piece != piece) {
            // Every piece of the circuit in turn, the bridge deck among them:
            // the road contact answers with a deck piece only while the car
            // runs on it, 2.7 above the road below.
            ASSERT_EQ(s.piece, c.next(piece)) << "frame " << frame << " after piece " << piece;
            piece = s.piece;
            advances++;
        }
        const placeonroad at = whereon(s.objects[piece]);
        worst = std::max(worst, std::fabs(at.right));
        if (advances == last - first + 1 && at.along >= startalong)
            break;
        if (moved) {
            ASSERT_GT(s.drive.speed, 0) << "stopped at frame " << frame << ", piece " << piece;
        }
        moved = moved || s.drive.speed > 0;

        const keys want = rule(c, piece, at, s.drive);
        for (const auto& b : bindings) {
            if (want.*b.held == held.*b.held)
                continue;
            const uint8_t type = want.*b.held ? SDL_KEYDOWN : SDL_KEYUP;
            handleevent(s, keyevent(type, b.sym));
            script << frame << (type == SDL_KEYDOWN ? " down " : " up ") << b.name << "\n";
        }
        held = want;
        endframe(s, frametime);
    }
    ASSERT_LE(frame, maxframes) << "no lap: " << advances << " pieces passed";
    EXPECT_EQ(s.teleports, 0);
    std::printf("lap: %.2f s, %d frames, %.0f m, largest offset from the centre line %.2f m\n",
                s.elapsed, frame, s.distance, worst);
}

}  // namespace
