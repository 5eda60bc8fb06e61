#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>

#include "app/app.h"
#include "files/files.h"
#include "render/render.h"
#include "tools/trackgen/trackgen.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr int lengthdecimals = 5;  // a join then misses by the float rounding, about 1e-5
constexpr int angledecimals = 7;

// The start piece's origin lies 1.2 below the viewer and 5 behind it: after
// the start shift of -0.3 the viewer stands at its local z 5.3, mid-piece.
constexpr point startorigin{-eyeheight, 0, -5};
constexpr double groundlevel = -eyeheight;  // the base of everything that stands on the ground
constexpr double groundsink = 0.05;         // the ground lies this far below the road surface
// Largest miss allowed where the circuit closes: each join rounds to a
// float (about 1.5e-5 this far from the origin), and the roundings add up.
constexpr double closure = 5e-5;

// A road above another leaves room for the cars below.
constexpr double underclear = 2.5;

// ---- Geometry of placed objects --------------------------------------------

// A point given in an object's own coordinates, in the world.
point toworld(const objrec& o, point l)
{
    return placedpoint(o, l.x, l.y, l.z);
}

// Places an object as the scene reader does, its type as the type readers
// read it back from the text written for it: the centre, radius and box
// from its faces, rotatz az, rotaty ay, rotatx ax, then translat.
objrec placeobject(const objtype& type, const placement& p)
{
    objrec o = unplaced(p.type, readrefs(type.m), readfaces(type.m));
    float v[6];
    for (int k = 0; k < 6; k++)
        v[k] = readfloat(p.text[k]);
    placeat(o, v[0], v[1], v[2], v[3], v[4], v[5]);
    o.kind = p.kind;
    o.link = p.link;
    return o;
}

// A turn of whole eighths as one of -3 to 4 eighths (4: half a turn),
// positive to the left.
int signedeighths(int eighths)
{
    const int k = ((eighths % 8) + 8) % 8;
    return k > 4 ? k - 8 : k;
}

double headingof(int eighths)
{
    return signedeighths(eighths) * pi / 4;
}

placement makeplacement(int type, point at, double heading, int kind, int link = 0)
{
    return {type,
            {fixed(at.x, lengthdecimals), fixed(at.y, lengthdecimals), fixed(at.z, lengthdecimals),
             fixed(0, angledecimals), fixed(0, angledecimals), fixed(heading, angledecimals)},
            kind,
            link};
}

// Adds an object that line `line` of the layout made (0: no line did).
int add(track& t, int line, int type, point at, double heading, int kind, int link = 0)
{
    t.objects.push_back(makeplacement(type, at, heading, kind, link));
    t.placed.push_back(placeobject(t.types[type], t.objects.back()));
    t.places.objectline.push_back(line);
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

// ---- Checks ------------------------------------------------------------------

// The track as the contract's checks see it, as far as it is built: its
// findings name the layout file and the line that made each object.
trackview viewof(const track& t)
{
    return {t.placed,
            static_cast<int>(t.placed.size()) - 1,
            static_cast<int>(t.types.size()) - 1,
            t.plan->ntraffic,
            t.plan->file,
            &t.places};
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

// The least and the greatest y and z of a line seen from above.
struct extent {
    double ylo = 1e9, yhi = -1e9, zlo = 1e9, zhi = -1e9;
};

extent extentof(const std::vector<point>& line)
{
    extent e;
    for (const point& p : line) {
        e.ylo = std::min(e.ylo, p.y);
        e.yhi = std::max(e.yhi, p.y);
        e.zlo = std::min(e.zlo, p.z);
        e.zhi = std::max(e.zhi, p.z);
    }
    return e;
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
    const landmark* mark = nullptr;  // the landmark it is, if it is one
};

// The points of a grid over an object's footprint, seen from above.
std::vector<point> footgrid(const objrec& o)
{
    std::vector<point> g;
    for (int i = 0; i <= 4; i++)
        for (int j = 0; j <= 4; j++) {
            const double y = o.ymin + 0.2 + (o.ymax - o.ymin - 0.4) * i / 4;
            const double z = o.zmin + 0.2 + (o.zmax - o.zmin - 0.4) * j / 4;
            g.push_back(toworld(o, {0, y, z}));
        }
    return g;
}

// Things that stand on the ground keep clear of the road's verge: every
// point of a grid over their footprint.
bool clearofroad(const std::vector<point>& line, const objrec& o)
{
    for (const point& w : footgrid(o))
        if (roaddistance(line, w.y, w.z) < straightband)
            return false;
    return true;
}

// The circuit's piece whose centre line comes nearest the object's
// footprint, and how near.
std::pair<int, double> nearestpiece(const track& t, const objrec& o)
{
    std::pair<int, double> best{0, 1e9};
    for (int i = t.firstpiece; i <= t.lastpiece; i++)
        for (double s = 0; s <= piecelen(t.placed[i].type); s += 0.25) {
            const point p = spot(t, i, s, 0).at;
            for (const point& w : footgrid(o)) {
                const double d = std::hypot(p.y - w.y, p.z - w.z);
                if (d < best.second)
                    best = {i, d};
            }
        }
    return best;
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

// Where a landmark stands along the circuit: the piece (counted from 0) and
// the metres along it.
struct alongroad {
    int piece;
    double s;
};

alongroad locate(const track& t, const landmark& m)
{
    int p = t.linefirst[m.road];
    double s = m.at;
    const int last = p + static_cast<int>(t.plan->road[m.road].types.size()) - 1;
    while (p < last && s >= piecelen(t.placed[t.firstpiece + p].type)) {
        s -= piecelen(t.placed[t.firstpiece + p].type);
        p++;
    }
    return {p, s};
}

// Pillars under every deck that crosses a road, either side of the road
// below, where the deck's first piece crosses its line. Only a deck may
// pass over a road (ramps stand on walls, curves on the ground), across a
// straight on the ground, at right angles. Crossings closer than
// `underclear` in height are the clearance check's.
bool placepillars(track& t)
{
    findings f;
    const trackview v = viewof(t);
    std::vector<std::pair<int, int>> done;  // (the road below, the deck's first piece)
    std::vector<int> told;                  // pieces over a road that are told of
    for (const roadoverlap& x : roadoverlaps(v, std::numeric_limits<double>::infinity())) {
        if (std::fabs(x.apart) < underclear)
            continue;
        const int upper = x.apart > 0 ? x.i : x.j, lower = x.apart > 0 ? x.j : x.i;
        const objrec& u = t.placed[upper];
        const objrec& l = t.placed[lower];
        const int line = v.objectline(upper);
        if (std::find(told.begin(), told.end(), upper) != told.end())
            continue;
        if (u.type != ty::deck) {
            told.push_back(upper);
            report(f, level::error, t.plan->file, line,
                   "a ramp (object %d) passes over the road of line %d (object %d)", upper,
                   v.objectline(lower), lower);
            report(f, level::note, t.plan->file, line,
                   "hint: only a deck passes over a road: climb, lay 'deck' across the road "
                   "below, then descend");
            continue;
        }
        if (l.type != ty::road && l.type != ty::start) {
            told.push_back(upper);
            report(f, level::error, t.plan->file, v.objectline(lower),
                   "the road passes under a bridge (object %d) on a %s", upper,
                   iscurved(l.type) ? "curve" : "raised piece");
            report(f, level::note, t.plan->file, v.objectline(lower),
                   "hint: the road under a bridge runs straight on the ground, between pillars");
            continue;
        }
        int first = upper;
        while (first > t.firstpiece && t.placed[first - 1].type == ty::deck)
            first--;
        const objrec& deck = t.placed[first];
        if (std::fabs(dot(axisof(deck, 3), axisof(l, 3))) > 1e-6) {
            told.push_back(upper);
            report(f, level::error, t.plan->file, line,
                   "the bridge (object %d) crosses the road below (object %d) at a slant", upper,
                   lower);
            report(f, level::note, t.plan->file, line,
                   "hint: a bridge crosses the road below at right angles, on pillars either "
                   "side of it");
            continue;
        }
        // The deck runs across the road below, so it crosses it at the local
        // z of its own origin; a crossing beyond this piece's length is its
        // neighbour's.
        const double xing = tolocal(l, origin(deck)).z;
        if (xing < 0 || xing >= straightlength ||
            std::find(done.begin(), done.end(), std::pair{lower, first}) != done.end())
            continue;
        done.push_back({lower, first});
        const double top = origin(deck).x - deckthick;
        // Where the four pillars stand, before any is added: adding moves
        // the placed objects, `l` and `deck` among them.
        std::vector<point> pillars;
        for (double along : {-3.5, 3.5})
            for (double across : {-7.5, 7.5})
                pillars.push_back(toworld(l, {0, across, xing + along}));
        for (const point& at : pillars)
            add(t, t.places.objectline[first], ty::pillar, {top, at.y, at.z}, 0, KIND_SCENERY);
    }
    return passed(f);
}

// The landmarks of the layout, kind by kind in the order of markkind, each
// kind in the order of the layout; rows of barrels and bales rank by rank
// (the first of each row, then the second, ...). The gantry over the start
// line comes first, the pillars under the bridges after the gates.
bool placelandmarks(track& t, std::vector<standing>& taken)
{
    const layoutplan& plan = *t.plan;
    const std::vector<point> line = centreline(t);
    findings f;
    auto solid = [&](const landmark& mark, int type, roadspot at, int kind = KIND_SCENERY,
                     int link = 0) {
        const int i = add(t, mark.line, type, at.at, at.heading, kind, link);
        const objrec& o = t.placed[i];
        if (!clearofroad(line, o)) {
            const auto [piece, d] = nearestpiece(t, o);
            const int road = t.places.objectline[piece];
            report(f, level::error, t.plan->file, mark.line,
                   "the %s (object %d) stands on the verge of the road of line %d, %.1f m from "
                   "its centre line",
                   markname(mark.kind), i, road, d);
            report(f, level::note, t.plan->file, mark.line,
                   "hint: stand it %.0f m further from that road: the verge reaches %.0f m from "
                   "the centre line",
                   std::ceil(straightband - d), straightband);
        }
        const standing here{{o.xcen, o.ycen, o.zcen}, footprint(o), &mark};
        for (const standing& other : taken)
            if (other.mark &&
                std::hypot(other.at.y - here.at.y, other.at.z - here.at.z) < other.r + here.r) {
                report(f, level::error, t.plan->file, mark.line,
                       "the %s stands on the %s of line %d: their centres are %.1f m apart",
                       markname(mark.kind), markname(other.mark->kind), other.mark->line,
                       std::hypot(other.at.y - here.at.y, other.at.z - here.at.z));
                report(f, level::note, t.plan->file, mark.line,
                       "hint: stand them %.0f m apart or more", std::ceil(other.r + here.r));
            }
        taken.push_back(here);
        return i;
    };
    auto marks = [&](markkind kind) {
        std::vector<const landmark*> m;
        for (const landmark& x : plan.marks)
            if (x.kind == kind)
                m.push_back(&x);
        return m;
    };
    auto place = [&](const landmark& m, double v) {
        const alongroad r = locate(t, m);
        return beside(t, r.piece, r.s, v);
    };

    // The gantry over the start line, its banner 6 along it.
    for (size_t k = 0; k < plan.road.size(); k++)
        if (plan.road[k].start) {
            const roadspot s = spot(t, t.firstpiece + t.linefirst[k], 6, 0);
            add(t, plan.road[k].line, ty::gantry, s.at, s.heading, KIND_SCENERY);
        }
    // A grandstand's seats face its +y, not its +z: toward the road.
    for (const landmark* m : marks(markkind::grandstand)) {
        roadspot stand = place(*m, m->side);
        stand.heading += pi / 2;
        solid(*m, ty::stand, stand);
    }

    // The teleporters straddle the shoulder and verge, their inner edge 0.2
    // beyond it in their boxes: the first faces along the road, the second
    // against it, so that a car entering the first leaves the second in the
    // road's direction.
    constexpr double gateside = 5.1;
    std::vector<int> gates;
    for (const landmark* m : marks(markkind::gate)) {
        const alongroad r = locate(t, *m);
        const roadspot g = spot(t, t.firstpiece + r.piece, r.s, m->side * gateside);
        gates.push_back(
            add(t, m->line, ty::gate, g.at, g.heading + (gates.empty() ? 0 : pi), KIND_OBSTACLE));
    }
    if (gates.size() == 2) {
        checkjump(viewof(t), gates[0], gates[1], f, true);
        checkjump(viewof(t), gates[1], gates[0], f, true);
    }

    const bool bridges = placepillars(t);

    // Barrels on the outer shoulder's edge of a curve, bales outside it.
    auto row = [&](markkind kind, int type, std::initializer_list<double> at, double out) {
        const std::vector<const landmark*> rows = marks(kind);
        for (double s : at)
            for (const landmark* m : rows) {
                const int piece = t.firstpiece + locate(t, *m).piece;
                const double v = turneighths(t.placed[piece].type) > 0 ? out : -out;
                const roadspot r = spot(t, piece, s, v);
                add(t, m->line, type, r.at, r.heading, KIND_OBSTACLE);
            }
    };
    row(markkind::barrels, ty::barrel, {4, 7, 10, 13, 16}, 4.5);
    row(markkind::bales, ty::bale, {6, 14}, 4.8);

    // Windmills with their sails toward the road.
    for (const landmark* w : marks(markkind::windmill)) {
        const roadspot m = place(*w, w->side);
        solid(*w, ty::tower, m);
        const point hub{groundlevel + 10.6, m.at.y - 2.3 * std::sin(m.heading),
                        m.at.z + 2.3 * std::cos(m.heading)};
        add(t, w->line, ty::sails, hub, m.heading, KIND_SPINNER);
    }
    // A plane circles each mast: at the mast's right, heading the way the
    // mast's y axis turns.
    for (const landmark* p : marks(markkind::mast)) {
        const roadspot m = place(*p, p->side);
        const int mast = solid(*p, ty::mast, {m.at, 0});
        add(t, p->line, ty::plane, {groundlevel + 15, m.at.y + 11, m.at.z}, 0, KIND_ORBITER, mast);
    }
    // Houses and tower blocks facing the road.
    for (const landmark* h : marks(markkind::house))
        solid(*h, ty::house, place(*h, h->side));
    for (const landmark* b : marks(markkind::tower))
        solid(*b, ty::block, place(*b, b->side));
    return passed(f) && bridges;
}

// Trees in the band the road can see, 14 to 40 from its centre line, apart
// from each other and from everything else standing there.
void placetrees(track& t, std::vector<standing>& taken)
{
    const int trees = t.plan->trees;
    const std::vector<point> line = centreline(t);
    const extent e = extentof(line);
    sequence rnd{t.plan->seed};
    int placed = 0;
    const int attempts = std::max(20000, 40 * trees);
    for (int attempt = 0; attempt < attempts && placed < trees; attempt++) {
        const double y = e.ylo - 45 + (e.yhi - e.ylo + 90) * rnd.next();
        const double z = e.zlo - 45 + (e.zhi - e.zlo + 90) * rnd.next();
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
        const int i =
            add(t, 0, pine ? ty::pine : ty::tree, {groundlevel, y, z}, heading, KIND_SCENERY);
        taken.push_back({{0, y, z}, footprint(t.placed[i])});
        placed++;
    }
}

// The ground: tiles of 50 on a grid, over everything the road can see.
void placeground(track& t)
{
    constexpr double tile = 50;
    const std::vector<point> line = centreline(t);
    const extent e = extentof(line);
    for (double y = std::floor((e.ylo - 60) / tile) * tile; y < e.yhi + 60; y += tile)
        for (double z = std::floor((e.zlo - 60) / tile) * tile; z < e.zhi + 60; z += tile)
            if (roaddistance(line, y + tile / 2, z + tile / 2) < fardist + tile)
                add(t, 0, ty::ground, {groundlevel - groundsink, y + tile / 2, z + tile / 2}, 0,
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
                objrec o = t.placed[k];
                if (o.kind > 0) {
                    const point d = sub({o.xcen, o.ycen, o.zcen}, eye);
                    o.xcen = d.x, o.ycen = dot(d, right), o.zcen = dot(d, fwd);
                }
                if (!outofview(o, fardist))
                    n += o.nfaces;
            }
            if (n > most)
                most = n, where = i;
        }
    int carfaces = 0;
    for (int type : {ty::hatch, ty::sedan, ty::van})
        carfaces = std::max(carfaces, facecount(t.types[type].m));
    std::printf("busiest frame: %d faces (on object %d), and at most %d more for the traffic\n",
                most, where, 2 * t.plan->ntraffic * carfaces);
}

// Fills the type tables as the type readers fill them from this track's
// files (faces, face counts, reference points; the colours are not
// checked), so that the road contact and the checks see the track as read.
void loadtypes(const std::vector<objtype>& types)
{
    fceglob.assign(1, {});  // [0] unused: types count from 1
    refglob.assign(1, {});
    for (size_t type = 1; type < types.size(); type++) {
        refglob.push_back(readrefs(types[type].m));
        fceglob.push_back(readfaces(types[type].m));
    }
}

}  // namespace

bool passed(const findings& f)
{
    for (const finding& x : f)
        if (x.lv != level::note || x.text.rfind("hint: ", 0) == 0)
            std::fprintf(stderr, "trackgen: %s\n", describe(x).c_str());
    return countof(f, level::error) == 0 && countof(f, level::warning) == 0;
}

namespace {

// Where the end of a road that does not close lies, seen from its start:
// how far and in which direction (in metres, and in degrees from the way
// the car starts), how high, and which way it heads.
void tellclosure(const track& t, point end, int eighths, findings& f)
{
    const int line = t.plan->road.back().line;
    const point d = sub(end, startorigin);
    const double ahead = d.z, right = d.y, up = d.x;
    const double distance = std::hypot(ahead, right);
    const double bearing = std::atan2(right, ahead) * 180 / pi;  // + to the right
    const int headsleft = signedeighths(eighths) * 45;
    std::string where = "its end";
    char text[256];
    // How far and which way, then how far ahead, aside and up.
    std::vector<std::string> parts;
    if (distance >= 0.005) {
        if (std::fabs(bearing) < 0.5 || std::fabs(bearing) > 179.5)
            std::snprintf(text, sizeof text, "straight %s", ahead > 0 ? "ahead" : "back");
        else
            std::snprintf(text, sizeof text, "%.0f degrees to the %s of straight ahead",
                          std::fabs(bearing), bearing > 0 ? "right" : "left");
        where += " lies " + fixed(distance, 2) + " m from where it begins, " + text + " (";
        if (std::fabs(ahead) >= 0.005)
            parts.push_back(fixed(std::fabs(ahead), 2) + (ahead > 0 ? " m ahead" : " m behind"));
        if (std::fabs(right) >= 0.005)
            parts.push_back(fixed(std::fabs(right), 2) +
                            (right > 0 ? " m to the right" : " m to the left"));
    }
    if (std::fabs(up) >= 0.005)
        parts.push_back(fixed(std::fabs(up), 2) + (up > 0 ? " m above" : " m below"));
    for (size_t k = 0; k < parts.size(); k++)
        where += (k == 0 ? "" : k + 1 < parts.size() ? ", " : " and ") + parts[k];
    if (distance >= 0.005)
        where += ")";
    else if (!parts.empty())
        where = "its end lies " + parts[0] + " where it begins";
    if (headsleft != 0)
        where += std::string(where == "its end" ? "" : ", and it") + " heads " +
                 std::to_string(std::abs(headsleft)) + " degrees to the " +
                 (headsleft > 0 ? "left" : "right") + " of the way the car starts";
    report(f, level::error, t.plan->file, line, "the road does not close: %s", where.c_str());
    std::string hint;
    if (headsleft != 0)
        std::snprintf(text, sizeof text,
                      "the curves turn %d degrees in all; a circuit turns 360 degrees either way, "
                      "or 0 for a figure of eight",
                      eighths * 45);
    else if (std::fabs(up) >= 0.005)
        std::snprintf(text, sizeof text, "descend as far as the road climbs");
    else if (std::fabs(right) < 0.005 && std::fabs(ahead / 10 - std::round(ahead / 10)) < 1e-3)
        std::snprintf(text, sizeof text, "%s %.0f straight piece%s", ahead < 0 ? "add" : "remove",
                      std::fabs(ahead) / 10, std::fabs(ahead) < 15 ? "" : "s");
    else
        std::snprintf(text, sizeof text,
                      "lengthen or shorten the straights across from the gap: two 45 degree "
                      "curves in a row reach %.2f m ahead and aside, a 90 degree curve %.2f m",
                      std::fabs(arccentre(ty::curvel45)), std::fabs(arccentre(ty::curvel90)));
    report(f, level::note, t.plan->file, line, "hint: %s", text);
}

}  // namespace

bool maketrack(track& t, const layoutplan& plan)
{
    t.plan = &plan;
    t.types = maketypes();
    loadtypes(t.types);
    t.objects.assign(1, placement{});
    t.placed.assign(1, objrec{});
    t.places.objectline.assign(1, 0);

    // The instruments, then the dashboard and the speedometer's dial, fixed
    // to the viewer in the lower part of the screen, where these positions
    // draw them, scaled about the eye to the cockpit's distance.
    // The dashboard's top edge lands at row 120 + 160 * 0.42 / 1.02, about
    // 186; the wheel's rim rises above it.
    constexpr point wheel{-0.42, 0, 0.6}, dial{-0.52, 0.44, 0.88}, arrow{-0.52, -0.44, 0.875};
    auto cockpit = [&](int type, point p) {
        add(t, 0, type, {p.x * cockpitscale, p.y * cockpitscale, p.z * cockpitscale}, 0,
            KIND_COCKPIT);
    };
    cockpit(ty::wheel, wheel);
    cockpit(ty::needle, {dial.x, dial.y, dial.z - 0.004});
    cockpit(ty::arrow, arrow);
    cockpit(ty::dash, {-0.42, 0, 0.9});
    cockpit(ty::dial, dial);

    // The circuit: each piece begins where the one before ends, as the
    // scene reader places it, at a heading of whole eighths of a turn.
    t.firstpiece = static_cast<int>(t.objects.size());
    point at = startorigin;
    int eighths = 0;
    for (const roadline& r : plan.road) {
        t.linefirst.push_back(static_cast<int>(t.objects.size()) - t.firstpiece);
        for (int type : r.types) {
            const int i = add(t, r.line, type, at, headingof(eighths), KIND_ROAD);
            const objrec& o = t.placed[i];
            at = {o.x[1], o.y[1], o.z[1]};
            eighths += turneighths(type);
        }
    }
    t.lastpiece = static_cast<int>(t.objects.size()) - 1;
    findings f;
    const double miss = lanesof(t.placed, t.lastpiece).miss;
    if (eighths % 8 != 0 || !(miss < closure))
        tellclosure(t, at, eighths, f);
    checkstart(viewof(t), f, true);
    checkcockpit(viewof(t), f, true);
    checkcontact(viewof(t), f);
    checkclearance(viewof(t), f, underclear);
    bool ok = passed(f);
    std::vector<standing> taken;
    ok = placelandmarks(t, taken) && ok;
    placetrees(t, taken);
    placeground(t);
    // Once the layout's own checks hold, every rule of the track contract
    // as the checker runs them (the traffic's lanes among them).
    if (ok)
        ok = passed(checktrack(viewof(t)));
    facecounts(t);
    std::printf("%zu types, %zu objects, circuit %d..%d, closing miss %.2g\n", t.types.size() - 1,
                t.objects.size() - 1, t.firstpiece, t.lastpiece, miss);
    return ok;
}
