#include <cmath>

#include "app/app.h"
#include "road/road.h"

// Every quantity of the driving state is single precision. The constants
// declared double below make the expressions they enter double: the 2.7
// comparison, the steering limit and speed above it, the centring snap test
// and the brake force.

namespace {

constexpr float mass = 1000.0f;           // kg
constexpr float throttleforce = 1000.0f;  // N while the throttle key is held
constexpr double brakebase = 1200.0;      // N at rest, grown with the square of the speed
constexpr double brakegrowth = 0.0005;    // per m^2/s^2
constexpr float resistance = 500.0f;      // N, acting even at rest
constexpr double baselimit = 0.1;         // rad, steering limit below lowspeed
constexpr double baserate = 0.1;          // rad/s, steering speed below lowspeed
constexpr double lowspeed = 2.7;          // m/s; above it both shrink with the speed
constexpr double speedfactor = 0.37;      // per m/s, by which they shrink
constexpr float returnfactor = 1.5f;      // the wheel comes back faster than it goes out
constexpr double snapfactor = 2.25;       // centring steps within which the wheel snaps to 0

// Drag coefficients by road status, in N per (m/s)^2.
constexpr float roaddrag = 1.32f;
constexpr float shoulderdrag = 200.0f;
constexpr float offroaddrag = 1000.0f;

}  // namespace

void dragchoice(drivestate& s, int status)
{
    if (status == ROAD_ON)
        s.drag = roaddrag;
    else if (status == ROAD_SHOULDER)
        s.drag = shoulderdrag;
    else if (status == ROAD_OFF)
        s.drag = offroaddrag;
}

void drivestep(drivestate& s, float slope, float frametime)
{
    // Left to right, as written: do not regroup.
    s.accel =
        (slope * mass + s.throttle - s.drag * s.speed * s.speed - s.brake - resistance) / mass;

    // From the speed before this step.
    if (s.speed < lowspeed) {
        s.steerlim = static_cast<float>(baselimit);
        s.steerspeed = static_cast<float>(baserate);
    } else {
        s.steerlim = static_cast<float>(baselimit / (speedfactor * s.speed));
        s.steerspeed = static_cast<float>(baserate / (speedfactor * s.speed));
    }

    // From the steering angle before this step.
    float rate = 0;
    if (s.steerkey == 1) {
        if (s.steer < s.steerlim)
            rate = s.steer < 0 ? returnfactor * s.steerspeed : s.steerspeed;
    } else if (s.steerkey == -1) {
        if (s.steer > -s.steerlim)
            rate = s.steer > 0 ? returnfactor * -s.steerspeed : -s.steerspeed;
    } else {
        if (s.steer > 0)
            rate = -returnfactor * s.steerspeed;
        else if (s.steer < 0)
            rate = returnfactor * s.steerspeed;
        // Snap to the centre rather than step over it.
        if (std::fabs(rate * frametime * snapfactor) > std::fabs(s.steer)) {
            rate = 0;
            s.steer = 0;
        }
    }
    s.steerrate = rate;

    s.speed = s.speed + s.accel * frametime;
    if (s.speed < 0)
        s.speed = 0;

    s.steer = s.steer + rate * frametime;
    if (s.steer > s.steerlim)
        s.steer = s.steerlim;
    if (s.steer < -s.steerlim)
        s.steer = -s.steerlim;

    s.fwdstep = s.dir * s.speed * frametime;
    s.yawstep = s.dir * s.steer * s.speed * frametime;
}

void keydown(drivestate& s, int sym, objrec& indicator)
{
    switch (sym) {
    case SDLK_RIGHT:
        s.steerkey = 1;
        break;
    case SDLK_LEFT:
        s.steerkey = -1;
        break;
    case SDLK_LSHIFT:
        // Reverse only at a standstill; the indicator turns back on the next toggle.
        if (s.speed == 0) {
            s.dir = -s.dir;
            rotatz(indicator, indicator.fx[0], indicator.fy[0], s.dir * halfturn);
        }
        break;
    case SDLK_LCTRL:
        s.throttle = throttleforce;
        break;
    case SDLK_LALT:
        // Fixed now, whatever the speed does while the key is held.
        s.brake = static_cast<float>(brakebase * (1 + brakegrowth * (s.speed * s.speed)));
        break;
    default:
        break;
    }
}

void keyup(drivestate& s, int sym)
{
    switch (sym) {
    case SDLK_RIGHT:
        if (s.steerkey == 1)
            s.steerkey = 0;
        break;
    case SDLK_LEFT:
        if (s.steerkey == -1)
            s.steerkey = 0;
        break;
    case SDLK_LCTRL:
        s.throttle = 0;
        break;
    case SDLK_LALT:
        s.brake = 0;
        break;
    default:
        break;
    }
}
