#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "files/files.h"
#include "tools/trackgen/trackgen.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr int lengthdecimals = 5;  // a join then misses by the float rounding, about 1e-5
constexpr int angledecimals = 7;

// The start piece's origin lies 1.2 below the viewer and 5 behind it: after
// the start shift of -0.3 the viewer stands at its local z 5.3, mid-piece.
constexpr point startorigin{-eyeheight, 0, -5};
constexpr double startshift = -0.3;
constexpr double groundlevel = -eyeheight;  // the base of everything that stands on the ground
constexpr double groundsink = 0.05;         // the ground lies this far below the road surface
// Largest miss allowed where the circuit closes: each join rounds to a
// float (about 1.5e-5 this far from the origin), and the roundings add up.
constexpr double closure = 5e-5;

// What the road contact does, as far as the layout depends on it.
constexpr double contactmargin = 0.01;  // areas reach this far beyond a piece's ends
constexpr double curveband = 15;        // a curve's area: within this of the arc and in local y
constexpr double settled = 1.5;         // a piece whose surface is this near settles the car
constexpr double underclear = 2.5;      // a road above another: room for the cars below
constexpr double landing = 0.3;         // a jump lands this far out of the partner's -z side

// The view, for the face count of the busiest frame.
constexpr double fardist = 50;
constexpr double hf = 1.0, vf = 0.75;

// ---- The circuit ------------------------------------------------------------

// Where things stand along the circuit, as piece positions from 0.
struct circuitplan {
    std::vector<int> types;
    int gatea = 0;      // the teleporter on the start straight
    int gateb = 0;      // its partner on the far side of the first loop
    int jog = 0;        // the first curve after the start straight
    int underpass = 0;  // the ground piece under the bridge
    int overpass = 0;   // the first deck piece
    int turnleft = 0;   // the turn into the first loop
    int turnright = 0;  // the turn into the second loop
    int northside = 0;  // first straights of the loops' long sides
    int eastside = 0;
    int eastlower = 0;
    int southeast = 0;
    int southwest = 0;
};

// A figure of eight: the start straight heading +z, a jog to the right,
// the long straight under the bridge, a loop to the left, the climb over the
// bridge and down, a loop to the right with two jogs, back to the start.
// Every turn is two 45 degree curves, and turns are two straights apart at
// least: there the traffic lanes, splines through the pieces' ends, stray
// less than 0.55 from their offset (a single 45 degree curve, a turn with a
// straight in it or a 90 degree curve brings the outer lane onto the centre
// line). The turns come in pairs whose displacements cancel (a right jog and
// a left jog a quarter turn apart, a left and a right turn half a turn
// apart), and the straights in opposite pairs, so the circuit closes
// whatever the radii are.
circuitplan makecircuit()
{
    circuitplan c;
    std::vector<int>& t = c.types;
    auto straight = [&](int n) { t.insert(t.end(), n, ty::road); };
    auto turn = [&](int type) { t.insert(t.end(), 2, type); };
    auto here = [&]() { return static_cast<int>(t.size()); };
    t = {ty::road, ty::start, ty::road, ty::road};
    c.gatea = 2;
    c.jog = here();
    turn(ty::curver45);
    straight(2);
    turn(ty::curvel45);
    c.underpass = here() + 2;
    straight(7);
    c.turnleft = here();
    turn(ty::curvel45);
    c.northside = here();
    c.gateb = here() + 5;
    straight(10);
    turn(ty::curvel45);
    straight(2);
    turn(ty::curvel45);
    straight(1);
    // Up 2.7 over 90 with grade steps of at most 0.015, then down again.
    t.insert(t.end(), {ty::up1, ty::up2, ty::up3, ty::up3, ty::up3, ty::up3, ty::up3, ty::up2,
                       ty::up1});
    c.overpass = here();
    t.insert(t.end(), 4, ty::deck);
    t.insert(t.end(), {ty::down1, ty::down2, ty::down3, ty::down3, ty::down3, ty::down3, ty::down3,
                       ty::down2, ty::down1});
    straight(2);
    c.turnright = here();
    turn(ty::curver45);
    c.eastside = here();
    straight(6);
    turn(ty::curvel45);
    straight(2);
    turn(ty::curver45);
    c.eastlower = here();
    straight(8);
    turn(ty::curver45);
    c.southeast = here();
    straight(8);
    turn(ty::curver45);
    straight(2);
    turn(ty::curvel45);
    c.southwest = here();
    straight(11);
    turn(ty::curver45);
    straight(3);
    return c;
}

// ---- Geometry of placed objects --------------------------------------------

point sub(point a, point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(point a, point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

point origin(const objrec& o) { return {o.fx[0], o.fy[0], o.fz[0]}; }
point axisof(const objrec& o, int k)
{
    return {o.fx[k] - o.fx[0], o.fy[k] - o.fy[0], o.fz[k] - o.fz[0]};
}

point tolocal(const objrec& o, point w)
{
    const point d = sub(w, origin(o));
    return {dot(d, axisof(o, 1)), dot(d, axisof(o, 2)), dot(d, axisof(o, 3))};
}

double headingof(int eighths)
{
    int k = ((eighths % 8) + 8) % 8;
    if (k > 4)
        k -= 8;
    return k * pi / 4;
}

placement makeplacement(int type, point at, double heading, int kind, int link = 0)
{
    return {type,
            {fixed(at.x, lengthdecimals), fixed(at.y, lengthdecimals), fixed(at.z, lengthdecimals),
             fixed(0, angledecimals), fixed(0, angledecimals), fixed(heading, angledecimals)},
            kind,
            link};
}

int add(track& t, int type, point at, double heading, int kind, int link = 0)
{
    t.objects.push_back(makeplacement(type, at, heading, kind, link));
    t.placed.push_back(placeobject(t.types[type], t.objects.back()));
    return static_cast<int>(t.objects.size()) - 1;
}

// A point of circuit piece i and the heading of the road there.
struct roadspot {
    point at;
    double heading;
};

roadspot spot(const track& t, int i, double s, double v)
{
    const objrec& o = t.placed[i];
    const double base = readfloat(t.objects[i].text[5]);
    return {toworld(o, piecepoint(o.type, s, v)),
            base + turneighths(o.type) * pi / 4 * s / piecelen(o.type)};
}

bool neighbours(const track& t, int i, int j)
{
    return std::abs(i - j) <= 1 || (std::min(i, j) == t.firstpiece && std::max(i, j) == t.lastpiece);
}

// ---- The road contact, as the layout relies on it ---------------------------

// The circuit piece on which the road contact settles the viewer at P, with
// the lateral distance q it measures there; 0 when none does. Straight
// pieces are searched before curved ones, each in index order; the first
// whose area holds P and whose surface lies within 1.5 of 1.2 below P wins.
int settleon(const track& t, point P, double& q)
{
    for (bool straights : {true, false})
        for (int i = t.firstpiece; i <= t.lastpiece; i++) {
            const objrec& o = t.placed[i];
            if (isstraight(o.type) != straights)
                continue;
            const point l = tolocal(o, P);
            double h = eyeheight - l.x;
            if (straights) {
                if (!(l.z > -contactmargin && l.z < piecelength + contactmargin &&
                      std::fabs(l.y) < vergehalf))
                    continue;
                h += rise(o.type) * l.z / piecelength;
                q = l.y;
            } else {
                const double c = arccentre(o.type);
                q = std::hypot(l.y - c, l.z) - std::fabs(c);
                const point end = piecepoint(o.type, piecelen(o.type), 0);
                const double ry = end.y - c, rz = end.z;
                const double across = l.z * ry - (l.y - c) * rz;
                const double beyond = (c < 0 ? across : -across) / std::hypot(ry, rz);
                if (!(l.z > -contactmargin && std::fabs(l.y) < curveband &&
                      std::fabs(q) < curveband && beyond < contactmargin))
                    continue;
            }
            if (std::fabs(h) < settled)
                return i;
        }
    return 0;
}

// Lateral offsets at which the checks below sample a piece's band.
constexpr double bandsamples[] = {-4.2, -3.0, -1.25, 0, 1.25, 3.0, 4.2};

// Every point of every piece's band is settled on that piece or a
// neighbour, never on another part of the circuit.
bool checkcontact(const track& t)
{
    bool ok = true;
    for (int i = t.firstpiece; i <= t.lastpiece; i++) {
        const objrec& o = t.placed[i];
        for (double s = 0.25; s < piecelen(o.type); s += 0.5)
            for (double v : bandsamples) {
                const point up = axisof(o, 1);
                point P = spot(t, i, s, v).at;
                P = {P.x + eyeheight * up.x, P.y + eyeheight * up.y, P.z + eyeheight * up.z};
                double q = 0;
                const int j = settleon(t, P, q);
                if (j == 0 || !neighbours(t, i, j)) {
                    std::fprintf(stderr, "trackgen: object %d (type %d) at %.2f along, %.2f right: "
                                 "the road contact settles on %d\n", i, o.type, s, v, j);
                    ok = false;
                }
            }
    }
    return ok;
}

// Where two parts of the circuit overlap seen from above, one passes at
// least 2.5 above the other.
bool checkclearance(const track& t)
{
    bool ok = true;
    for (int i = t.firstpiece; i <= t.lastpiece; i++) {
        const objrec& o = t.placed[i];
        for (double s = 0; s <= piecelen(o.type); s += 1)
            for (double v : {-shoulderhalf, 0.0, shoulderhalf}) {
                const point P = spot(t, i, s, v).at;
                for (int j = t.firstpiece; j <= t.lastpiece; j++) {
                    if (neighbours(t, i, j))
                        continue;
                    const objrec& p = t.placed[j];
                    const point l = tolocal(p, P);
                    bool over;
                    if (isstraight(p.type)) {
                        over = l.z >= 0 && l.z <= piecelength && std::fabs(l.y) <= shoulderhalf + 0.5;
                    } else {
                        const double c = arccentre(p.type), sgn = c < 0 ? -1 : 1;
                        const double phi = std::atan2(l.z, -sgn * (l.y - c));
                        over = std::fabs(std::hypot(l.y - c, l.z) - std::fabs(c)) <=
                                   shoulderhalf + 0.5 &&
                               phi >= 0 && phi <= arcsweep(p.type);
                    }
                    const double surf = isstraight(p.type) ? rise(p.type) * l.z / piecelength : 0;
                    if (over && std::fabs(l.x - surf) < underclear) {
                        std::fprintf(stderr, "trackgen: objects %d and %d overlap %.2f apart in "
                                     "height\n", i, j, l.x - surf);
                        ok = false;
                    }
                }
            }
    }
    return ok;
}

bool inbox(const objrec& o, point l)
{
    return o.xmin < l.x && l.x < o.xmax && o.ymin < l.y && l.y < o.ymax && o.zmin < l.z &&
           l.z < o.zmax;
}

// A car on the shoulder beside gate `from` can drive into it (and a car on
// the road cannot), and lands on the road beside `to`, outside its box.
bool checkjump(const track& t, int from, int to)
{
    const objrec& a = t.placed[from];
    const objrec& b = t.placed[to];
    int reachable = 0;
    bool ok = true;
    for (double ly = a.ymin; ly <= a.ymax; ly += 0.05)
        for (double lz = a.zmin; lz <= a.zmax; lz += 0.1) {
            const point l{eyeheight, ly, lz};
            if (!inbox(a, l))
                continue;
            double q = 0;
            // A car pushed back onto the shoulder's edge stands on it only
            // to rounding: it is off the road there already.
            if (settleon(t, toworld(a, l), q) == 0 || std::fabs(q) >= shoulderhalf - 0.05)
                continue;
            reachable++;
            const point land{l.x, -l.y, -landing};
            double qland = 0;
            if (std::fabs(q) < roadhalf || inbox(b, land) ||
                settleon(t, toworld(b, land), qland) == 0 || std::fabs(qland) >= shoulderhalf) {
                std::fprintf(stderr, "trackgen: gate %d entered at %.2f, %.2f (q %.2f) lands "
                             "badly at gate %d\n", from, ly, lz, q, to);
                ok = false;
            }
        }
    if (reachable == 0) {
        std::fprintf(stderr, "trackgen: gate %d cannot be reached from the road\n", from);
        ok = false;
    }
    return ok;
}

bool passes(point c, double r)
{
    return !(c.y - r > hf * (c.z + r) || -hf * (c.z + r) > c.y + r || c.x - r > vf * (c.z + r) ||
             -vf * (c.z + r) > c.x + r || c.z - r >= fardist || c.z + r <= 0);
}

// The cockpit objects pass the renderer's sphere test and stand in the
// lower half of the screen.
bool checkcockpit(const track& t)
{
    bool ok = true;
    for (int i = 1; i < t.firstpiece; i++) {
        const objrec& o = t.placed[i];
        const point c{o.xcen, o.ycen, o.zcen};
        if (!passes(c, o.radius) || !(c.x < 0)) {
            std::fprintf(stderr, "trackgen: cockpit object %d is not drawn low on the screen\n", i);
            ok = false;
        }
    }
    return ok;
}

// ---- Scenery ---------------------------------------------------------------

// Points of the circuit's centre line, every metre, seen from above.
std::vector<point> centreline(const track& t)
{
    std::vector<point> line;
    for (int i = t.firstpiece; i <= t.lastpiece; i++)
        for (double s = 0; s < piecelen(t.placed[i].type); s += 1)
            line.push_back(spot(t, i, s, 0).at);
    return line;
}

double roaddistance(const std::vector<point>& line, double y, double z)
{
    double d = 1e9;
    for (const point& p : line)
        d = std::min(d, std::hypot(p.y - y, p.z - z));
    return d;
}

// Half the diagonal of a type's footprint seen from above.
double footprint(const objrec& o)
{
    return std::hypot(o.ymax - o.ymin - 0.4, o.zmax - o.zmin - 0.4) / 2;
}

struct standing {
    point at;
    double r;
};

// Things that stand on the ground keep clear of the road's verge: every
// point of a grid over their footprint.
bool clearofroad(const std::vector<point>& line, const objrec& o)
{
    for (int i = 0; i <= 4; i++)
        for (int j = 0; j <= 4; j++) {
            const double y = o.ymin + 0.2 + (o.ymax - o.ymin - 0.4) * i / 4;
            const double z = o.zmin + 0.2 + (o.zmax - o.zmin - 0.4) * j / 4;
            const point w = toworld(o, {0, y, z});
            if (roaddistance(line, w.y, w.z) < vergehalf)
                return false;
        }
    return true;
}

// The same pseudo-random sequence on every machine.
struct sequence {
    uint32_t s;
    double next()
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

// A spot on the ground `v` to the right of the circuit's piece p (counted
// from 0) at s along it, with the heading that turns an object's +z toward
// the road.
roadspot beside(const track& t, int p, double s, double v)
{
    const roadspot r = spot(t, t.firstpiece + p, s, v);
    return {{groundlevel, r.at.y, r.at.z}, r.heading + (v > 0 ? pi / 2 : -pi / 2)};
}

// Scenery placed by hand, along the circuit's landmarks.
bool placelandmarks(track& t, const circuitplan& c, std::vector<standing>& taken)
{
    const int first = t.firstpiece;
    const std::vector<point> line = centreline(t);
    bool ok = true;
    auto solid = [&](int type, roadspot at, int kind = KIND_SCENERY, int link = 0) {
        const int i = add(t, type, at.at, at.heading, kind, link);
        const objrec& o = t.placed[i];
        if (!clearofroad(line, o)) {
            std::fprintf(stderr, "trackgen: object %d (type %d) stands on the verge\n", i, type);
            ok = false;
        }
        taken.push_back({{o.xcen, o.ycen, o.zcen}, footprint(o)});
        return i;
    };

    // The gantry over the start line; the grandstand left of the start
    // piece, its seats (+y) toward the road.
    const roadspot line0 = spot(t, first + 1, 6, 0);
    add(t, ty::gantry, line0.at, line0.heading, KIND_SCENERY);
    roadspot stand = beside(t, 0, 5, -16.5);
    stand.heading += pi / 2;  // its seats face its +y, not its +z
    solid(ty::stand, stand);

    // The teleporters straddle the right shoulder and verge, their inner
    // edge 0.2 beyond it in their boxes: A faces along the road, B against
    // it, so that a car entering A leaves B in the road's direction.
    constexpr double gateright = 5.1;
    const roadspot a = spot(t, first + c.gatea, 5, gateright);
    const roadspot b = spot(t, first + c.gateb, 5, gateright);
    const int ga = add(t, ty::gate, a.at, a.heading, KIND_OBSTACLE);
    const int gb = add(t, ty::gate, b.at, b.heading + pi, KIND_OBSTACLE);
    ok = checkjump(t, ga, gb) && ok;
    ok = checkjump(t, gb, ga) && ok;

    // Pillars under the deck, either side of the road below. The deck runs
    // across that road, so it crosses it at the local z of its own origin.
    const objrec& below = t.placed[first + c.underpass];
    const objrec& deck = t.placed[first + c.overpass];
    const double xing = tolocal(below, origin(deck)).z;
    const double top = origin(deck).x - deckthick;
    for (double along : {-3.5, 3.5})
        for (double across : {-7.5, 7.5}) {
            const point at = toworld(below, {0, across, xing + along});
            add(t, ty::pillar, {top, at.y, at.z}, 0, KIND_SCENERY);
        }

    // Barrels on the outer shoulder's edge of the turns into the loops,
    // bales outside the first turn after the start and the last before it.
    for (double s = 4; s <= 16; s += 3) {
        const roadspot l = spot(t, first + c.turnleft, s, 4.5);
        add(t, ty::barrel, l.at, l.heading, KIND_OBSTACLE);
        const roadspot r = spot(t, first + c.turnright, s, -4.5);
        add(t, ty::barrel, r.at, r.heading, KIND_OBSTACLE);
    }
    for (double s : {6.0, 14.0}) {
        const roadspot j = spot(t, first + c.jog, s, -4.8);
        add(t, ty::bale, j.at, j.heading, KIND_OBSTACLE);
        const roadspot e = spot(t, t.lastpiece - 3, s, -4.8);
        add(t, ty::bale, e.at, e.heading, KIND_OBSTACLE);
    }

    // Two windmills with their sails toward the road, one in each loop.
    for (const roadspot& m : {beside(t, c.northside + 6, 0, -24), beside(t, c.eastlower + 3, 5, 26)}) {
        solid(ty::tower, m);
        const point hub{groundlevel + 10.6, m.at.y - 2.3 * std::sin(m.heading),
                        m.at.z + 2.3 * std::cos(m.heading)};
        add(t, ty::sails, hub, m.heading, KIND_SPINNER);
    }
    // A plane circles a mast left of the start straight, flying along the
    // turn: at the mast's right, heading the way the mast's y axis turns.
    const roadspot m = beside(t, c.jog - 1, 5, -25);
    const int mast = solid(ty::mast, {m.at, 0});
    add(t, ty::plane, {groundlevel + 15, m.at.y + 11, m.at.z}, 0, KIND_ORBITER, mast);

    // Houses facing the road, most of them outside the loops; tower blocks
    // in and beside the first loop.
    struct where {
        int piece;
        double s, v;
    };
    for (const where& h :
         {where{c.eastside + 1, 5, -21}, where{c.eastside + 4, 0, -22}, where{c.eastside + 3, 5, 22},
          where{c.eastlower + 2, 0, -21}, where{c.eastlower + 6, 5, -22},
          where{c.southeast + 2, 0, -21}, where{c.southeast + 6, 5, -22},
          where{c.southwest + 3, 0, -21}, where{c.southwest + 8, 5, -22},
          where{c.southwest + 5, 0, 22}, where{t.lastpiece - first - 1, 5, -21},
          where{c.northside + 2, 0, 21}, where{c.northside + 7, 5, 22}})
        solid(ty::house, beside(t, h.piece, h.s, h.v));
    for (const where& spot : {where{c.northside + 2, 0, -30}, where{c.northside + 9, 5, -28},
                              where{c.underpass + 4, 0, 30}})
        solid(ty::block, beside(t, spot.piece, spot.s, spot.v));
    return ok;
}

// Trees in the band the road can see, 14 to 40 from its centre line, apart
// from each other and from everything else standing there.
void placetrees(track& t, std::vector<standing>& taken)
{
    constexpr int trees = 480;
    const std::vector<point> line = centreline(t);
    double ylo = 1e9, yhi = -1e9, zlo = 1e9, zhi = -1e9;
    for (const point& p : line)
        ylo = std::min(ylo, p.y), yhi = std::max(yhi, p.y), zlo = std::min(zlo, p.z),
        zhi = std::max(zhi, p.z);
    sequence rnd{20261218u};
    int placed = 0;
    for (int attempt = 0; attempt < 20000 && placed < trees; attempt++) {
        const double y = ylo - 45 + (yhi - ylo + 90) * rnd.next();
        const double z = zlo - 45 + (zhi - zlo + 90) * rnd.next();
        const bool pine = rnd.next() < 0.45;
        const double heading = headingof(static_cast<int>(rnd.next() * 8));
        const double d = roaddistance(line, y, z);
        if (d < 14 || d > 40)
            continue;
        bool free = true;
        for (const standing& s : taken)
            free = free && std::hypot(s.at.y - y, s.at.z - z) >= s.r + 3.5;
        if (!free)
            continue;
        const int i = add(t, pine ? ty::pine : ty::tree, {groundlevel, y, z}, heading, KIND_SCENERY);
        taken.push_back({{0, y, z}, footprint(t.placed[i])});
        placed++;
    }
}

// The ground: tiles of 50 on a grid, over everything the road can see.
void placeground(track& t)
{
    constexpr double tile = 50;
    const std::vector<point> line = centreline(t);
    double ylo = 1e9, yhi = -1e9, zlo = 1e9, zhi = -1e9;
    for (const point& p : line)
        ylo = std::min(ylo, p.y), yhi = std::max(yhi, p.y), zlo = std::min(zlo, p.z),
        zhi = std::max(zhi, p.z);
    for (double y = std::floor((ylo - 60) / tile) * tile; y < yhi + 60; y += tile)
        for (double z = std::floor((zlo - 60) / tile) * tile; z < zhi + 60; z += tile)
            if (roaddistance(line, y + tile / 2, z + tile / 2) < fardist + tile)
                add(t, ty::ground, {groundlevel - groundsink, y + tile / 2, z + tile / 2}, 0,
                    KIND_SCENERY);
}

// The faces gathered by the renderer with the viewer on the centre line,
// every 2.5 along the circuit; prints the largest count and where.
void facecounts(const track& t)
{
    int most = 0, where = 0;
    for (int i = t.firstpiece; i <= t.lastpiece; i++)
        for (double s = 0; s < piecelen(t.placed[i].type); s += 2.5) {
            const roadspot at = spot(t, i, s, 0);
            const point eye{at.at.x + eyeheight, at.at.y, at.at.z};
            const point right{0, std::cos(at.heading), std::sin(at.heading)};
            const point fwd{0, -std::sin(at.heading), std::cos(at.heading)};
            int n = 0;
            for (size_t k = 1; k < t.placed.size(); k++) {
                const objrec& o = t.placed[k];
                point c{o.xcen, o.ycen, o.zcen};
                if (o.kind > 0) {
                    const point d = sub(c, eye);
                    c = {d.x, dot(d, right), dot(d, fwd)};
                }
                if (passes(c, o.radius))
                    n += o.nfaces;
            }
            if (n > most)
                most = n, where = i;
        }
    int carfaces = 0;
    for (int type : {ty::hatch, ty::sedan, ty::van})
        carfaces = std::max(carfaces, facecount(t.types[type].m));
    std::printf("busiest frame: %d faces (on object %d), and at most %d more for the traffic\n",
                most, where, 2 * t.ntraffic * carfaces);
}

}  // namespace

point toworld(const objrec& o, point l)
{
    const point e1 = axisof(o, 1), e2 = axisof(o, 2), e3 = axisof(o, 3);
    return {o.fx[0] + l.x * e1.x + l.y * e2.x + l.z * e3.x,
            o.fy[0] + l.x * e1.y + l.y * e2.y + l.z * e3.y,
            o.fz[0] + l.x * e1.z + l.y * e2.z + l.z * e3.z};
}

objrec placeobject(const objtype& type, const placement& p)
{
    // The type as the readers will have it: its reference points and faces
    // read back from the text written for them.
    refrec r{};
    r.nref = static_cast<int>(type.m.refs.size());
    r.nfaces = facecount(type.m);
    for (int k = 1; k <= r.nref; k++) {
        const point& ref = type.m.refs[k - 1];
        r.x[k] = readdouble(fixed(ref.x, 6));
        r.y[k] = readdouble(fixed(ref.y, 6));
        r.z[k] = readdouble(fixed(ref.z, 6));
    }
    objrec o = unplaced(p.type, r, readfaces(type.m));
    float v[6];
    for (int k = 0; k < 6; k++)
        v[k] = readfloat(p.text[k]);
    placeat(o, v[0], v[1], v[2], v[3], v[4], v[5]);
    o.kind = p.kind;
    o.link = p.link;
    return o;
}

bool maketrack(track& t)
{
    t.types = maketypes();
    t.objects.assign(1, placement{});
    t.placed.assign(1, objrec{});
    t.ntraffic = 7;
    t.trafspeed = "5";
    t.background = {120, 170, 225};
    t.factor = "1.125";

    // The instruments, then the dashboard and the speedometer's dial, fixed
    // to the viewer in the lower part of the screen.
    // The dashboard's top edge lands at row 120 + 160 * 0.42 / 1.02, about
    // 186; the wheel's rim rises above it.
    constexpr point wheel{-0.42, 0, 0.6}, dial{-0.52, 0.44, 0.88}, arrow{-0.52, -0.44, 0.875};
    add(t, ty::wheel, wheel, 0, KIND_COCKPIT);
    add(t, ty::needle, {dial.x, dial.y, dial.z - 0.004}, 0, KIND_COCKPIT);
    add(t, ty::arrow, arrow, 0, KIND_COCKPIT);
    add(t, ty::dash, {-0.42, 0, 0.9}, 0, KIND_COCKPIT);
    add(t, ty::dial, dial, 0, KIND_COCKPIT);

    // The circuit: each piece begins where the one before ends, as the
    // scene reader places it, at a heading of whole eighths of a turn.
    const circuitplan plan = makecircuit();
    t.firstpiece = static_cast<int>(t.objects.size());
    point at = startorigin;
    int eighths = 0;
    for (int type : plan.types) {
        const int i = add(t, type, at, headingof(eighths), KIND_ROAD);
        const objrec& o = t.placed[i];
        at = {o.x[1], o.y[1], o.z[1]};
        eighths += turneighths(type);
    }
    t.lastpiece = static_cast<int>(t.objects.size()) - 1;
    const double miss = std::hypot(at.x - startorigin.x, at.y - startorigin.y, at.z - startorigin.z);
    bool ok = true;
    if (eighths % 8 != 0 || !(miss < closure)) {
        std::fprintf(stderr, "trackgen: the circuit misses its start by %g, turned %d eighths\n",
                     miss, eighths);
        ok = false;
    }
    const point viewer = tolocal(t.placed[t.firstpiece], {0, 0, -startshift});
    if (!(std::fabs(viewer.x - eyeheight) < 1e-6 && viewer.z > 0 && viewer.z < piecelength)) {
        std::fprintf(stderr, "trackgen: the viewer does not start on the start piece\n");
        ok = false;
    }

    ok = checkcockpit(t) && ok;
    ok = checkcontact(t) && ok;
    ok = checkclearance(t) && ok;
    std::vector<standing> taken;
    ok = placelandmarks(t, plan, taken) && ok;
    placetrees(t, taken);
    placeground(t);
    facecounts(t);
    std::printf("%zu types, %zu objects, circuit %d..%d, closing miss %.2g\n", t.types.size() - 1,
                t.objects.size() - 1, t.firstpiece, t.lastpiece, miss);
    return ok;
}
