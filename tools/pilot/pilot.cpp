#include "tools/pilot/pilot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "road/road.h"
#include "tools/common/track.h"
#include "tools/contract/contract.h"
#include "traffic/traffic.h"

namespace {

// The steering rule. The steering angle is the curvature of the car's path
// (the yaw step is the angle times the distance covered), so the target
// angle is the road's curvature plus a correction of the lateral offset and
// the heading error. The wheel only moves at its own rate, so the road's
// curvature is taken as its mean over a window around the car, which the
// wheel can follow: it starts turning before a curve and unwinds before its
// end.
// The two gains (per metre of offset, per radian of heading error) make
// the car settle onto the line over a length of about 7 m, damped at 0.8.
// Going backward the car moves against its heading, so a heading error
// carries it sideways the other way: the heading gain changes sign, or the
// correction would rock the car off the line.
constexpr double lateralgain = 0.0225;
constexpr double headinggain = 0.24;
constexpr double steerslack = 0.0005;  // rad around the target where the keys are let go
constexpr int windowsamples = 9;

// Full throttle alone cannot make the curves: above 2.7 m/s the yaw rate is
// at most 0.1 / 0.37, about 0.27 rad/s, so a 45 degree curve of radius
// 25.465 takes at most 6.9 m/s and a 90 degree curve of radius 12.732 at
// most 3.4 m/s. The pilot brakes to a curve speed four fifths of that
// before each curve and uses full throttle wherever the braking distance to
// every curve ahead allows it.
constexpr double curvespeed = 5.5;   // m/s on a 45 degree curve
constexpr double tightspeed = 2.75;  // m/s on a 90 degree curve
constexpr double braking = 1.2;      // m/s^2 assumed for the braking distance, downhill included
constexpr double brakeslack = 0.3;   // m/s above the allowed speed before the brake goes on
// Beyond this no curve calls for braking yet: from top speed the car
// brakes to the slowest curve speed well within it.
constexpr double brakinghorizon = 200;  // m

// Backward the pilot creeps: the brake at that speed (1200 N and the 500 N
// of constant resistance on 1000 kg) stops the car within about 1.2 m.
constexpr double reversespeed = 2;      // m/s
constexpr double reversebraking = 1.5;  // m/s^2 assumed for the stopping distance

// The last piece of a circuit ends on the first piece's origin, to the
// rounding of the track's placements.
constexpr double closinggap = 0.01;  // m

// Positive to the right, as the steering angle.
double curvature(const objrec& o)
{
    return iscurved(o.type) ? 1 / arccentre(o.type) : 0;
}

// The neighbours of piece i along the run; 0 beyond the ends of an open run.
int next(const pilot& p, int i)
{
    return i < p.last ? i + 1 : p.circuit ? p.first : 0;
}
int prev(const pilot& p, int i)
{
    return i > p.first ? i - 1 : p.circuit ? p.last : 0;
}

// The road's curvature `along` metres from the start of piece i (which may
// lie on another piece); an open run is straight beyond its ends.
double curvatureat(const pilot& p, const loopstate& s, int i, double along)
{
    while (i != 0 && along >= piecelength(s.objects[i])) {
        along -= piecelength(s.objects[i]);
        i = next(p, i);
    }
    while (i != 0 && along < 0) {
        i = prev(p, i);
        if (i != 0)
            along += piecelength(s.objects[i]);
    }
    return i == 0 ? 0 : curvature(s.objects[i]);
}

double speedon(const objrec& curve)
{
    return std::abs(turneighths(curve.type)) == 1 ? curvespeed : tightspeed;
}

// The highest speed at `along` on piece i from which the car still brakes
// to the speed of every curve ahead before it, and of the curve it is on:
// infinite when no curve lies ahead.
double allowedspeed(const pilot& p, const loopstate& s, int i, double along)
{
    auto within = [](double speed, double d) { return std::sqrt(speed * speed + 2 * braking * d); };
    double allowed = iscurved(s.objects[i].type) ? within(speedon(s.objects[i]), 0)
                                                 : std::numeric_limits<double>::infinity();
    double d = piecelength(s.objects[i]) - along;
    for (int j = next(p, i); j != 0 && j != i && d < brakinghorizon; j = next(p, j)) {
        if (iscurved(s.objects[j].type))
            allowed = std::min(allowed, within(speedon(s.objects[j]), d));
        d += piecelength(s.objects[j]);
    }
    return allowed;
}

// The steering keys that bring the steering angle to the rule's target.
void steer(const pilot& p, const loopstate& s, heldkeys& k)
{
    const drivestate& car = s.drive;
    const double v = car.speed;
    // The wheel turns at most 0.1 / (0.37 v) rad/s: a window of half length
    // 0.08 v^2 ramps the target no faster than that.
    const double half = 0.5 + 0.08 * v * v;
    double mean = 0;
    for (int n = 0; n < windowsamples; n++)
        mean += curvatureat(p, s, p.piece, p.at.along - half + 2 * half * n / (windowsamples - 1));
    mean /= windowsamples;
    const double heading = car.dir > 0 ? p.at.heading : -p.at.heading;
    const double target = mean - lateralgain * (p.at.right - p.offset) - headinggain * heading;
    k.right = car.steer < target - steerslack;
    k.left = car.steer > target + steerslack;
}

// Full throttle unless the braking distance to a curve runs out.
void drive(const pilot& p, const loopstate& s, heldkeys& k)
{
    const double v = s.drive.speed;
    const double allowed = allowedspeed(p, s, p.piece, p.at.along);
    k.throttle = v < allowed;
    k.brake = v > allowed + brakeslack;
}

SDL_Event keyevent(uint8_t type, SDLKey sym)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
}

constexpr struct {
    bool heldkeys::*held;
    SDLKey sym;
} bindings[] = {
    {&heldkeys::right, SDLK_RIGHT},
    {&heldkeys::left, SDLK_LEFT},
    {&heldkeys::throttle, SDLK_LCTRL},
    {&heldkeys::brake, SDLK_LALT},
};

// The reverse manoeuvre's pedals and toggles; plain driving once it is over.
void manoeuvrekeys(pilot& p, const loopstate& s, heldkeys& want, std::vector<SDL_Event>& events)
{
    const drivestate& car = s.drive;
    if (car.dir < 0)
        p.reverseleft += car.fwdstep;  // negative going backward
    const bool farenough = p.reverseleft <= car.speed * car.speed / (2 * reversebraking);
    if (p.doing == manoeuvre::back && car.dir < 0 && farenough && car.speed == 0)
        p.doing = manoeuvre::forward;
    const int wantdir = p.doing == manoeuvre::back ? -1 : 1;
    if (car.dir != wantdir) {
        // Stop first: the toggle acts only at a standstill.
        want.brake = true;
        if (car.speed == 0) {
            events.push_back(keyevent(SDL_KEYDOWN, SDLK_LSHIFT));
            events.push_back(keyevent(SDL_KEYUP, SDLK_LSHIFT));
        }
    } else if (wantdir < 0) {
        want.brake = farenough;
        want.throttle = !farenough && car.speed < reversespeed;
    } else {
        p.doing = manoeuvre::none;
        p.reverses++;
        drive(p, s, want);
    }
}

// Follows the car from piece to piece: the piece that gave the frame's road
// status when it is one of the run's (a jump may land on any of them), else
// the last one found.
void follow(pilot& p, const loopstate& s)
{
    const int now = s.piece >= p.first && s.piece <= p.last ? s.piece : 0;
    if (p.piece == 0) {
        p.piece = now != 0 ? now : p.first;
        p.startpiece = p.piece;
        p.startalong = whereon(s.objects[p.piece]).along;
    } else if (now != 0 && now != p.piece) {
        if (p.circuit && p.piece == p.last && now == p.first)
            p.laps++;
        else if (p.circuit && p.piece == p.first && now == p.last)
            p.laps--;
        p.piece = now;
    }
    p.at = whereon(s.objects[p.piece]);
}

}  // namespace

roadplace whereon(const objrec& o)
{
    const point3 ey = axisof(o, 2), ez = axisof(o, 3);
    const double ly = -(o.fx[0] * ey.x + o.fy[0] * ey.y + o.fz[0] * ey.z);
    const double lz = -(o.fx[0] * ez.x + o.fy[0] * ez.y + o.fz[0] * ez.z);
    // The car heads along camera z: in the piece's own plane (ey.z, ez.z).
    const double hy = ey.z, hz = ez.z;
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

double piecelength(const objrec& o)
{
    return piecelen(o.type);
}

pilot makepilot(const loopstate& s)
{
    pilot p;
    const roadrun run = firstrun(s.objects, s.count);
    if (run.n == 0)
        return p;
    p.first = run.first;
    p.last = run.first + run.n - 1;
    const objrec& a = s.objects[p.first];
    const objrec& z = s.objects[p.last];
    p.circuit = z.nref >= 1 &&
                std::hypot(z.x[1] - a.fx[0], z.y[1] - a.fy[0], z.z[1] - a.fz[0]) < closinggap;
    return p;
}

void orderreverse(pilot& p, double metres)
{
    if (p.doing != manoeuvre::none)
        return;
    p.doing = manoeuvre::back;
    p.reverseleft = metres;
}

std::vector<SDL_Event> pilotkeys(pilot& p, const loopstate& s)
{
    std::vector<SDL_Event> events;
    if (p.first == 0)
        return events;
    follow(p, s);
    heldkeys want;
    steer(p, s, want);
    if (p.doing == manoeuvre::none)
        drive(p, s, want);
    else
        manoeuvrekeys(p, s, want, events);
    for (const auto& b : bindings) {
        if (want.*b.held == p.held.*b.held)
            continue;
        events.push_back(keyevent(want.*b.held ? SDL_KEYDOWN : SDL_KEYUP, b.sym));
    }
    p.held = want;
    return events;
}

framesource pilotsource(pilot& p, float frametime)
{
    return {[&p](const loopstate& s, std::vector<SDL_Event>& events) {
                const std::vector<SDL_Event> keys = pilotkeys(p, s);
                events.insert(events.end(), keys.begin(), keys.end());
            },
            frametime};
}

double runalong(const pilot& p, const loopstate& s)
{
    double d = p.at.along;
    for (int i = p.first; i < p.piece; i++)
        d += piecelength(s.objects[i]);
    return d;
}

double runlength(const pilot& p, const loopstate& s)
{
    double d = 0;
    for (int i = p.first; i != 0 && i <= p.last; i++)
        d += piecelength(s.objects[i]);
    return d;
}

bool lapped(const pilot& p, const loopstate& s)
{
    if (p.first == 0)
        return false;
    if (!p.circuit)
        return p.piece == p.last && p.at.along >= piecelength(s.objects[p.last]);
    return p.laps > 1 || (p.laps == 1 && (p.piece > p.startpiece ||
                                          (p.piece == p.startpiece && p.at.along >= p.startalong)));
}

laptimer makelaptimer(const loopstate& s)
{
    const pilot p = makepilot(s);
    laptimer t;
    if (p.circuit && p.last > p.first) {
        t.first = p.first;
        t.last = p.last;
    }
    t.teleports = s.teleports;
    return t;
}

void timelap(laptimer& t, const loopstate& s, float start)
{
    const bool firstframe = t.frames++ == 0;
    if (t.first == 0 || s.piece < t.first || s.piece > t.last)
        return;
    const bool jumped = s.teleports != t.teleports;
    t.teleports = s.teleports;
    if (firstframe && s.piece == t.first) {
        t.timing = true;
        t.lapstart = start;
    } else if (!jumped && t.piece == t.last && s.piece == t.first) {
        t.crossings++;
        if (t.crossings > t.most) {
            t.most = t.crossings;
            if (t.timing)
                t.laps.push_back(start - t.lapstart);
            t.timing = true;
            t.lapstart = start;
        }
    } else if (!jumped && t.piece == t.first && s.piece == t.last) {
        t.crossings--;
    }
    t.piece = s.piece;
}
