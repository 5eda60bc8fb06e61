#include "road/road.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "files/files.h"

// Precision: object coordinates are double; every difference of two of them
// is formed in double and only then rounded to single. Axes, local
// positions, corrections and angles are single; arc tangents and square
// roots run in double on single arguments. The comparisons against the
// double constants below are made in double, those against the float ones in
// single, all of them strict.

namespace {

// Reach of the cheap test made first: an obstacle's frame origin within
// this of the viewer on each axis (a road piece's: roadreach).
constexpr double obstaclereach = 15;
constexpr double straightend = straightlength + areamargin;
static_assert(straightend == 10.01, "a straight piece's area ends at 10.01");
constexpr float hitlift = 0.6f;   // extra height while inside an obstacle
constexpr double turnrate = 0.4;  // rad/s, the most the road turns the world by
// m/s^2, along the piece's -x: every piece's base is level ground.
constexpr float gravity = 10.0f;

struct vec {
    float x, y, z;
};

// Summed as (x term + y term) + z term.
float dot(vec a, vec b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

vec cross(vec a, vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// An object's unit axes and the viewer's position in its own coordinates.
struct localframe {
    vec ex, ey, ez;  // camera space
    float lx, ly, lz;
};

vec axis(const objrec& o, int k)
{
    return {static_cast<float>(o.fx[k] - o.fx[0]), static_cast<float>(o.fy[k] - o.fy[0]),
            static_cast<float>(o.fz[k] - o.fz[0])};
}

localframe framein(const objrec& o)
{
    localframe f;
    f.ex = axis(o, 1);
    f.ey = axis(o, 2);
    f.ez = axis(o, 3);
    const vec m = {static_cast<float>(-o.fx[0]), static_cast<float>(-o.fy[0]),
                   static_cast<float>(-o.fz[0])};
    f.lx = dot(m, f.ex);
    f.ly = dot(m, f.ey);
    f.lz = dot(m, f.ez);
    return f;
}

// The cheap test made before anything else about an object is computed.
bool within(const objrec& o, double reach)
{
    return std::fabs(o.fx[0]) < reach && std::fabs(o.fy[0]) < reach && std::fabs(o.fz[0]) < reach;
}

// What a piece whose contact area holds the viewer makes of it.
struct contact {
    float h;        // height correction, ends the search when small
    float lateral;  // distance from the centre line, positive to the right or outside
    int status;
    float dx, dy, dz, roll, pitch, slope;
};

// Height correction, shift, attitude from the road normal n with the rate
// limit, and slope: everything but the zone.
contact settle(const objrec& o, const localframe& f, vec n, bool hit, float dt)
{
    const refrec& r = refglob[o.type];
    contact c{};
    // The surface rises rx1 over rz1; the quotient is taken in double.
    c.h = static_cast<float>(r.x[1] * f.lz / r.z[1] + (eyeheight - f.lx));
    if (hit)
        c.h = c.h + hitlift;
    c.dx = -c.h * f.ex.x;
    c.dy = -c.h * f.ex.y;
    c.dz = -c.h * f.ex.z;

    // rotatz by roll takes n's y component away, rotaty by pitch then its z.
    c.roll = -static_cast<float>(std::atan(static_cast<double>(n.y / n.x)));
    const float across = static_cast<float>(std::sqrt(static_cast<double>(n.x * n.x + n.y * n.y)));
    c.pitch = static_cast<float>(std::atan(static_cast<double>(n.z / across)));
    // A normal along the viewer's forward axis leaves the roll undefined, a
    // zero normal both turns: no turn at all, rather than a NaN that would
    // spread through every object of the world.
    if (std::isnan(c.roll))
        c.roll = 0;
    if (std::isnan(c.pitch))
        c.pitch = 0;
    float most = std::fabs(c.roll);
    if (std::fabs(c.pitch) > most)
        most = std::fabs(c.pitch);
    const double limit = turnrate * dt;
    if (most > limit) {
        // Both turns keep their ratio; the larger becomes the limit.
        const float s = static_cast<float>(limit / most);
        c.roll = c.roll * s;
        c.pitch = c.pitch * s;
    }

    // Gravity resolved on the viewer's forward axis.
    c.slope = -gravity * f.ex.z;
    return c;
}

// The status for lateral distance q; off the road also the push p that
// brings q back to the 4.3 line on its own side.
int zone(float q, float& p)
{
    if (q > -roadhalf && q < roadhalf)
        return ROAD_ON;
    if (q > -shoulderhalf && q < shoulderhalf)
        return ROAD_SHOULDER;
    p = static_cast<float>(q <= -shoulderhalf ? -shoulderhalf - q : shoulderhalf - q);
    return ROAD_OFF;
}

std::optional<contact> straightpiece(const objrec& o, bool hit, float dt)
{
    if (!isstraight(o.type))
        return std::nullopt;
    const localframe f = framein(o);
    if (!(f.lz > -areamargin && f.lz < straightend && f.ly > -straightband && f.ly < straightband))
        return std::nullopt;

    // The surface normal: the piece's y axis crossed with its reference
    // vertex 1 (the far end of its centre line), so ramps tilt it.
    const vec v = {static_cast<float>(o.x[1] - o.fx[0]), static_cast<float>(o.y[1] - o.fy[0]),
                   static_cast<float>(o.z[1] - o.fz[0])};
    contact c = settle(o, f, cross(f.ey, v), hit, dt);
    float p = 0;
    c.lateral = f.ly;
    c.status = zone(f.ly, p);
    if (c.status == ROAD_OFF) {
        c.dx = c.dx - p * f.ey.x;
        c.dy = c.dy - p * f.ey.y;
        c.dz = c.dz - p * f.ey.z;
    }
    return c;
}

// A curve's contact area: from its start line (-0.01 < lz) to the radius
// through its end point (reference point 1), with the same 0.01 margin
// beyond it, and within -15 < ly < 15 and -15 < q < 15. The far bound is the
// line at which the next piece's area starts, so that a car leaving the
// curve at any lateral offset finds one of the two pieces under it.
bool incurve(const localframe& f, float centre, float q, const refrec& r)
{
    if (!(f.lz > -areamargin && f.ly > -curveband && f.ly < curveband && q > -curveband &&
          q < curveband))
        return false;
    // Signed distance beyond the end radius, along the road's direction at
    // the end: the radius (E - C) turned a quarter toward the road's heading,
    // which is +90 degrees for a curve bending toward -y and -90 toward +y.
    const double ry = r.y[1] - centre, rz = r.z[1];
    const double across = f.lz * ry - (f.ly - static_cast<double>(centre)) * rz;
    const double beyond = (centre < 0 ? across : -across) / std::sqrt(ry * ry + rz * rz);
    return beyond < areamargin;
}

std::optional<contact> curvedpiece(const objrec& o, bool hit, float dt)
{
    if (!iscurved(o.type))
        return std::nullopt;
    const localframe f = framein(o);
    const float centre = arccentre(o.type);
    const double radius = std::fabs(centre);
    // Signed distance from the arc, positive on its outer side: the squares
    // summed in single, the root and the difference in double.
    const float off = f.ly - centre;
    const float q =
        static_cast<float>(std::sqrt(static_cast<double>(off * off + f.lz * f.lz)) - radius);
    if (!incurve(f, centre, q, refglob[o.type]))
        return std::nullopt;

    contact c = settle(o, f, f.ex, hit, dt);
    float p = 0;
    c.lateral = q;
    c.status = zone(q, p);
    if (c.status == ROAD_OFF) {
        // Pushed along the direction away from the arc centre. At the centre
        // itself (its distance rounds to 0) that direction is the radius
        // through the piece's start: it lands the viewer on the start line at
        // the inner 4.3 line, as it does for every point between the centre
        // and the start.
        const double dist = radius + q;
        double uy = centre < 0 ? 1 : -1, uz = 0;
        if (dist > 0) {
            uy = off / dist;
            uz = f.lz / dist;
        }
        c.dx = static_cast<float>(c.dx - (p * uy) * f.ey.x - (p * uz) * f.ez.x);
        c.dy = static_cast<float>(c.dy - (p * uy) * f.ey.y - (p * uz) * f.ez.y);
        c.dz = static_cast<float>(c.dz - (p * uy) * f.ey.z - (p * uz) * f.ez.z);
    }
    return c;
}

// The objects that the passes visit, in index order: those of a list of
// every road piece and obstacle, or all of 1..count. The passes keep only
// objects of those kinds, so both visit the same objects where it matters.
struct visits {
    const std::vector<int>* list;  // null: every object
    int count;
    int size() const { return list ? static_cast<int>(list->size()) : count; }
    int operator[](int k) const { return list ? (*list)[k] : k + 1; }
};

// The visits from `first` to `last` (positions in the visits) hold every
// road piece whose frame origin is within reach.
struct roadspan {
    int first, last;
};

// Sets the hit flag for the viewer inside an obstacle's box; inside a
// teleporter it jumps instead, counted in `jumps`. Never stops early: the
// objects after a teleporter are examined where the jump put them. On the
// way it notes the first and the last road piece within reach, so that the
// road passes, which keep only those, need not look beyond them; after a
// jump they look at all the visits again.
bool obstaclepass(std::span<objrec> objects, int count, const visits& v, int& jumps, roadspan& road)
{
    bool hit = false;
    road = {v.size(), -1};
    for (int k = 0; k < v.size(); k++) {
        const int i = v[k];
        const objrec& o = objects[i];
        if (o.kind == KIND_ROAD && within(o, roadreach)) {
            road.first = std::min(road.first, k);
            road.last = k;
        }
        if (o.kind != KIND_OBSTACLE || !within(o, obstaclereach))
            continue;
        const localframe f = framein(o);
        if (!(o.xmin < f.lx && f.lx < o.xmax && o.ymin < f.ly && f.ly < o.ymax && o.zmin < f.lz &&
              f.lz < o.zmax))
            continue;
        if (o.type == teleporter) {
            teleport(objects, count, i);
            jumps++;
        } else {
            hit = true;
        }
    }
    if (jumps > 0)
        road = {0, v.size() - 1};
    return hit;
}

}  // namespace

bool isstraight(int type)
{
    return type == 4 || (type >= 9 && type <= 15) || type == 29;
}

bool iscurved(int type)
{
    return type >= 5 && type <= 8;
}

// 45 and 90 degree arcs of length 20.
float arccentre(int type)
{
    constexpr float centre[4] = {-25.465f, -12.732f, 25.465f, 12.732f};
    return centre[type - 5];
}

int roadcheck(std::span<objrec> objects, int count, float& dx, float& dy, float& dz, float& pitch,
              float dt, float& roll, float& slope, roadtrace* trace, const std::vector<int>* solid)
{
    roadtrace found;
    const visits v{solid, count};
    roadspan road;
    const bool hit = obstaclepass(objects, count, v, found.teleports, road);
    // Straight pieces are examined before curved ones; a later qualifying
    // piece overwrites an earlier one unless that one ended the search.
    auto search = [&] {
        int status = ROAD_OFF;
        for (auto piece : {straightpiece, curvedpiece})
            for (int k = road.first; k <= road.last; k++) {
                const int i = v[k];
                const objrec& o = objects[i];
                if (o.kind != KIND_ROAD || !within(o, roadreach))
                    continue;
                const std::optional<contact> c = piece(o, hit, dt);
                if (!c)
                    continue;
                dx = c->dx;
                dy = c->dy;
                dz = c->dz;
                roll = c->roll;
                pitch = c->pitch;
                slope = c->slope;
                status = hit ? ROAD_OFF : c->status;
                found.piece = i;
                found.height = c->h;
                found.lateral = c->lateral;
                if (c->h > -settled && c->h < settled)
                    return status;
            }
        return status;
    };
    const int status = search();
    if (trace)
        *trace = found;
    return status;
}

int telepartner(std::span<const objrec> objects, int count, int index)
{
    for (int j = 1; j <= count; j++)
        if (j != index && objects[j].type == teleporter)
            return j;
    return 0;
}

void teleport(std::span<objrec> objects, int count, int index)
{
    const int partner = telepartner(objects, count, index);
    if (partner == 0)
        return;
    const objrec& a = objects[index];
    const objrec& b = objects[partner];
    const localframe fa = framein(a);
    const vec eyb = axis(b, 2), ezb = axis(b, 3);

    // B's origin to A's height, the viewer to B's local (-lyA, -0.3).
    const float tx = static_cast<float>(a.fx[0] - b.fx[0]);
    const float ty = static_cast<float>(fa.ly * eyb.y - b.fy[0] + landingdepth * ezb.y);
    const float tz = static_cast<float>(fa.ly * eyb.z - b.fz[0] + landingdepth * ezb.z);

    // The turn about the viewer that points B's z axis where -A's z axis
    // was. The arc tangent alone would line B's z axis up with A's when the
    // two point the same way (cz > 0): half a turn more reverses it.
    const float cz = dot(fa.ez, ezb), cy = dot(fa.ey, ezb);
    float angle = static_cast<float>(std::atan(static_cast<double>(cy / cz)));
    if (cz > 0)
        angle = static_cast<float>(angle + halfturn);
    // B's z axis along A's vertical gives no heading to turn to.
    if (std::isnan(angle))
        angle = 0;

    translatrotatx(objects, 1, count, tx, ty, tz, turnof(angle));
}

void checkroad(std::span<const objrec> objects, int count, const char* path)
{
    for (int i = 1; i <= count; i++) {
        const objrec& o = objects[i];
        if (o.kind != KIND_ROAD || !(isstraight(o.type) || iscurved(o.type)))
            continue;
        const refrec& r = refglob[o.type];
        if (r.nref < 1)
            trackfail("Error: '%s' object %d - road type %d has no reference point 1\r\n", path, i,
                      o.type);
        if (r.z[1] == 0)
            trackfail("Error: '%s' object %d - road type %d has its reference point 1 at z = 0\r\n",
                      path, i, o.type);
    }
}
