#include "tools/contract/contract.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <numbers>
#include <set>
#include <utility>

#include "app/app.h"
#include "render/render.h"
#include "road/road.h"
#include "traffic/traffic.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr int instruments = 3;  // objects 1 to 3: wheel, needle, direction indicator

// The box is stored in single precision, from the geometry minus 0.2: a
// geometry that starts exactly at local z = -0.1 gives -0.3 a few float
// steps either way.
constexpr double boxslack = 1e-5;

// Where the checks sample a piece: every half metre along from a quarter
// metre in, at these offsets to the right of the centre line (out to just
// inside the shoulder's edge).
constexpr double bandstep = 0.5;
constexpr double bandsamples[] = {-4.2, -3.0, -1.25, 0, 1.25, 3.0, 4.2};
// Where two parts of the road are compared for headroom: every metre along,
// on the centre line and the shoulders' edges, against the band of the
// other part widened by this.
constexpr double overlapmargin = 0.5;
// A car pushed back onto the shoulder's edge stands on it only to
// rounding: it is off the road there already.
constexpr double edgeslack = 0.05;
// Entry points tried inside a teleporter's box.
constexpr double jumpstepy = 0.05, jumpstepz = 0.1;
// The start: within this the car stands 1.2 above the road.
constexpr double startexact = 1e-6, startclose = 0.01;
// Lane parameter between two samples of a lane: a quarter metre on a
// straight.
constexpr double lanestep = 0.25;

double length(point3 d)
{
    return std::sqrt(dot(d, d));
}
point3 refpoint(const objrec& o)
{
    return {o.x[1], o.y[1], o.z[1]};
}

bool isroadtype(int type)
{
    return isstraight(type) || iscurved(type);
}

// The rx1 of a piece's type: how far its surface rises over its length.
double riseof(const objrec& o)
{
    return isstraight(o.type) && refglob[o.type].nref >= 1 ? refglob[o.type].x[1] : 0;
}

// The direction of the road in camera space where piece o ends (`atend`)
// or begins, driven from its beginning to its end.
point3 roaddirection(const objrec& o, bool atend)
{
    if (iscurved(o.type)) {
        const double a = atend ? turneighths(o.type) * pi / 4 : 0;
        const point3 ey = axisof(o, 2), ez = axisof(o, 3);
        const double sy = -std::sin(a), cz = std::cos(a);
        return {sy * ey.x + cz * ez.x, sy * ey.y + cz * ez.y, sy * ey.z + cz * ez.z};
    }
    const point3 d = sub(refpoint(o), origin(o));
    const double n = length(d);
    if (n == 0)
        return {0, 0, 0};  // a piece of no length (its type is reported): all of a gap is across
    return {d.x / n, d.y / n, d.z / n};
}

// The heading of the road where the lanes leave piece i of the run.
point3 knotdirection(const trackview& t, const lanerun& run, int i)
{
    const bool reversed = run.reversed[i - run.first];
    const point3 d = roaddirection(t.objects[i], !reversed);
    return reversed ? point3{-d.x, -d.y, -d.z} : d;
}

// The road pieces of a track, in index order.
std::vector<int> roadpieces(const trackview& t)
{
    std::vector<int> pieces;
    for (int i = 1; i <= t.count; i++)
        if (t.objects[i].kind == KIND_ROAD)
            pieces.push_back(i);
    return pieces;
}

// Road pieces i and j are next to each other along the road: neighbours in
// the objects array, or the two ends of the first run where it closes.
bool neighbours(const lanerun& run, int i, int j)
{
    const bool closed = run.n() > 1 && run.miss <= jointolerance;
    return std::abs(i - j) <= 1 ||
           (closed && std::min(i, j) == run.first && std::max(i, j) == run.last);
}

// The point of road piece o at s along, v to the right, in camera space,
// `up` above its surface.
point3 onpiece(const objrec& o, double s, double v, double up)
{
    const point3 l = piecepoint(o.type, riseof(o), s, v);
    return placedpoint(o, l.x + up, l.y, l.z);
}

bool inbox(const objrec& o, point3 l)
{
    return o.xmin < l.x && l.x < o.xmax && o.ymin < l.y && l.y < o.ymax && o.zmin < l.z &&
           l.z < o.zmax;
}

const char* sidename(bool right)
{
    return right ? "right" : "left";
}

// A point of a curved piece, given in the piece's own coordinates, seen
// from the arc's centre: the angle swept from the piece's start line toward
// its end, and how far it lies outside the arc (negative: inside).
struct arcplace {
    double phi;
    double out;
};

arcplace onarc(int type, point3 l)
{
    const double c = arccentre(type), sgn = c < 0 ? -1 : 1;
    return {std::atan2(l.z, -sgn * (l.y - c)), std::hypot(l.y - c, l.z) - std::fabs(c)};
}

// A lane's point at lane parameter h, in camera space.
point3 lanepointat(const lanerec& lanes, const roadframe& f, int lane, double h)
{
    const campoint p = carry(f, f.o, laneat(lanes, lane, h).P);
    return {p[0], p[1], p[2]};
}

}  // namespace

// ---- Road piece shapes -------------------------------------------------------

int turneighths(int type)
{
    switch (type) {
    case 5:
        return 1;
    case 6:
        return 2;
    case 7:
        return -1;
    case 8:
        return -2;
    default:
        return 0;
    }
}

double arcsweep(int type)
{
    return std::abs(turneighths(type)) * pi / 4;
}

double piecelen(int type)
{
    return iscurved(type) ? curvelength : straightlength;
}

point3 piecepoint(int type, double rise, double s, double v)
{
    if (!iscurved(type))
        return {rise * s / straightlength, v, s};
    // The right of the road is the outer side of a curve bending left
    // (centre at negative y), the inner side of one bending right.
    const double c = arccentre(type), sgn = c < 0 ? -1 : 1;
    const double phi = s / piecelen(type) * arcsweep(type);
    const double rho = std::fabs(c) - sgn * v;
    return {0, c - sgn * rho * std::cos(phi), rho * std::sin(phi)};
}

// ---- The track as the checks see it ------------------------------------------

int trackview::objectline(int i) const
{
    return places && i < static_cast<int>(places->objectline.size()) ? places->objectline[i] : 0;
}

filetoken trackview::typefile(int type, int k) const
{
    if (places && type < static_cast<int>(places->typefiles.size()))
        return places->typefiles[type][k];
    return {"type " + std::to_string(type), 0};
}

trackview viewof(const trackdata& t, const std::string& scene)
{
    return {t.objects, t.count, t.ntypes, t.ntraffic, scene, &t.places};
}

void report(findings& out, level lv, const std::string& file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    out.push_back({lv, file, line, vformat(format, args)});
    va_end(args);
}

std::string describe(const finding& f)
{
    static const char* const names[] = {"error", "warning", "note"};
    std::string s = f.file;
    if (f.line > 0)
        s += ":" + std::to_string(f.line);
    return printable(s + ": " + names[static_cast<int>(f.lv)] + ": " + f.text);
}

int countof(const findings& f, level lv)
{
    return static_cast<int>(
        std::count_if(f.begin(), f.end(), [&](const finding& x) { return x.lv == lv; }));
}

// ---- The first run of road pieces --------------------------------------------

point3 lanerun::nearend(std::span<const objrec> objects, int i) const
{
    return reversed[i - first] ? refpoint(objects[i]) : origin(objects[i]);
}

lanerun lanesof(std::span<const objrec> objects, int count)
{
    lanerun run;
    const roadrun r = firstrun(objects, count);
    if (r.n == 0)
        return run;
    run.first = r.first;
    run.last = r.first + r.n - 1;
    run.start = origin(objects[run.first]);
    // The lanes pass 1.25 to either side of every knot: the knot where
    // piece i ends, knot i - first + 2 (knot 0 lies beyond the run's
    // start, knot 1 is its start), lies midway between them. It is the end
    // of the piece that the lanes took as its far end.
    const lanerec lanes = fitlanes(objects, count);
    const roadframe f = roadframeof(objects[lanes.fl1]);
    for (int i = run.first; i <= run.last; i++) {
        const objrec& p = objects[i];
        const double h = knotstep * (i - run.first + 2);
        const point3 a = lanepointat(lanes, f, 1, h),
                     b = lanepointat(lanes, f, 2, lanes.totdist - h);
        const point3 knot = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        const bool reversed =
            i > run.first && length(sub(knot, origin(p))) < length(sub(knot, refpoint(p)));
        run.reversed.push_back(reversed);
        run.knot.push_back(reversed ? origin(p) : refpoint(p));
    }
    run.miss = length(sub(run.start, run.knot.back()));
    return run;
}

// ---- Checks ------------------------------------------------------------------

void checkinstruments(const trackview& t, findings& out)
{
    if (t.count < instruments)
        report(out, level::error, t.scene, 0, "%d objects; objects 1 to 3 must be the instruments",
               t.count);
    for (int i = 1; i <= t.count && i <= instruments; i++)
        if (t.objects[i].kind != KIND_COCKPIT)
            report(out, level::error, t.scene, t.objectline(i),
                   "object %d is an instrument and must be of kind 0, not %d", i,
                   t.objects[i].kind);
}

void checkroadtypes(const trackview& t, findings& out)
{
    std::vector<bool> seen(t.ntypes + 1);
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind != KIND_ROAD)
            continue;
        if (!isroadtype(o.type)) {
            report(out, level::error, t.scene, t.objectline(i),
                   "object %d is a road piece of type %d, neither straight (4, 9 to 15, 29) "
                   "nor curved (5 to 8): it never carries the car",
                   i, o.type);
            continue;
        }
        if (seen[o.type])
            continue;
        seen[o.type] = true;
        const refrec& r = refglob[o.type];
        const filetoken file = t.typefile(o.type, 2);
        if (r.nref < 1) {
            report(out, level::error, t.scene, file.line,
                   "road type %d (%s) has no reference point 1", o.type, file.name.c_str());
            continue;
        }
        const point3 end = piecepoint(o.type, 0, piecelen(o.type), 0);
        if (std::fabs(r.y[1] - end.y) > jointolerance || std::fabs(r.z[1] - end.z) > jointolerance)
            report(out, level::error, t.scene, file.line,
                   "road type %d (%s) has reference point 1 at y = %.4f, z = %.4f; "
                   "a %s piece ends at y = %.4f, z = %.4f",
                   o.type, file.name.c_str(), r.y[1], r.z[1],
                   iscurved(o.type) ? "curved" : "straight", end.y, end.z);
    }
}

void checkjoins(const trackview& t, findings& out)
{
    const lanerun run = lanesof(t.objects, t.count);
    if (run.n() <= 0) {
        report(out, level::warning, t.scene, 0, "no road piece: the car never runs on a road");
        return;
    }
    // A piece without reference point 1 has no end; its type is reported.
    auto hasend = [&](int i) { return t.objects[i].nref >= 1; };
    for (int i = run.first; i < run.last; i++) {
        if (!hasend(i))
            continue;
        const point3 d = sub(run.nearend(t.objects, i + 1), run.knot[i - run.first]);
        const double gap = length(d);
        if (gap <= jointolerance)
            continue;
        const double along = dot(d, knotdirection(t, run, i));
        const double across = std::sqrt(std::fmax(0, gap * gap - along * along));
        report(out, level::error, t.scene, t.objectline(i + 1),
               "object %d does not %s where object %d %s: %s of %.3f along the road and %.3f "
               "across it",
               i + 1, run.reversed[i + 1 - run.first] ? "end" : "begin", i,
               run.reversed[i - run.first] ? "begins" : "ends", along >= 0 ? "a gap" : "an overlap",
               std::fabs(along), across);
    }
    if (!hasend(run.last))
        return;
    if (run.miss <= jointolerance)
        report(out, level::note, t.scene, 0, "the road, objects %d to %d, closes", run.first,
               run.last);
    else
        report(out, level::note, t.scene, 0,
               "the road, objects %d to %d, is open: it ends %.3f from its start", run.first,
               run.last, run.miss);
}

void checkteleporters(const trackview& t, findings& out)
{
    const objrec* any = nullptr;
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind != KIND_OBSTACLE || o.type != teleporter)
            continue;
        any = &o;
        if (telepartner(t.objects, t.count, i) == 0)
            report(out, level::error, t.scene, t.objectline(i),
                   "object %d is a teleporter without a partner (another object of type 21)", i);
    }
    // All teleporters are of one type and share its box, so the landing is
    // checked once, at the type's faces file.
    if (any && any->zmin < -landingdepth - boxslack && any->zmax > -landingdepth) {
        const filetoken file = t.typefile(teleporter, 0);
        report(out, level::error, t.scene, file.line,
               "teleporter type 21 (%s): its box reaches to local z = %.4f, past the landing "
               "point at -0.3, so a jump lands inside the partner's box (keep the geometry "
               "at local z -0.1 or more)",
               file.name.c_str(), any->zmin);
    }
}

void checktrafficsetup(const trackview& t, findings& out)
{
    if (t.ntraffic <= 0)
        return;
    if (firstrun(t.objects, t.count).n == 0)
        report(out, level::error, t.scene, 0, "traffic of %d cars a lane needs a road piece",
               t.ntraffic);
    for (int type = firstcartype; type <= lastcartype; type++)
        if (type > t.ntypes) {
            report(out, level::error, t.scene, 0,
                   "traffic of %d cars a lane needs object type %d; the track has %d types",
                   t.ntraffic, type, t.ntypes);
        } else if (refglob[type].nfaces < 1) {
            const filetoken file = t.typefile(type, 0);
            report(out, level::error, t.scene, file.line, "traffic car type %d (%s) has no faces",
                   type, file.name.c_str());
        }
}

void checkorbiters(const trackview& t, findings& out)
{
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind == KIND_ORBITER && (o.link < 1 || o.link > t.count))
            report(out, level::error, t.scene, t.objectline(i),
                   "object %d orbits object %d, which the track does not have (1 to %d)", i, o.link,
                   t.count);
    }
}

void checktypefiles(const trackview& t, findings& out)
{
    std::set<std::string> checked;
    for (int type = 1; type <= t.ntypes; type++) {
        const filetoken facefile = t.typefile(type, 0);
        if (checked.insert(facefile.name).second)
            for (int k = 1; k <= refglob[type].nfaces; k++) {
                float a, b, c, d;
                findplan(fceglob[type], k, a, b, c, d);
                if (a == 0 && b == 0 && c == 0)
                    report(out, level::warning, facefile.name, 0, "face %d has no area", k);
            }
    }
}

contactat roadat(const trackview& t, point3 p)
{
    // The road pieces within the road contact's reach, in index order,
    // moved so that p lies at the viewer.
    static std::vector<objrec> near;  // reused from call to call, [0] unused
    static std::vector<int> index;    // the track's index of near[k]
    near.assign(1, objrec{});
    index.assign(1, 0);
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind != KIND_ROAD ||
            !(std::fabs(o.fx[0] - p.x) < roadreach && std::fabs(o.fy[0] - p.y) < roadreach &&
              std::fabs(o.fz[0] - p.z) < roadreach))
            continue;
        objrec moved = o;
        translat(moved, -p.x, -p.y, -p.z);
        near.push_back(moved);
        index.push_back(i);
    }
    float dx = 0, dy = 0, dz = 0, pitch = 0, roll = 0, slope = 0;
    roadtrace trace;
    contactat c;
    c.status = roadcheck(near, static_cast<int>(near.size()) - 1, dx, dy, dz, pitch, 0, roll, slope,
                         &trace);
    c.piece = index[trace.piece];
    c.settled = trace.piece != 0 && trace.height > -settled && trace.height < settled;
    c.q = trace.lateral;
    return c;
}

contactat startcontact(const trackview& t)
{
    return roadat(t, {0, 0, -startshift});
}

void checkstart(const trackview& t, findings& out, bool exact)
{
    const lanerun run = lanesof(t.objects, t.count);
    if (run.n() <= 0)
        return;  // no road at all is reported with the joins
    const contactat c = startcontact(t);
    if (!c.settled) {
        report(out, level::error, t.scene, 0,
               "the car starts off the road: no road piece holds the viewer at the start, 1.2 "
               "above it (put a straight piece's origin at x = -1.2, y = 0, z from -9.71 to "
               "0.31)");
        return;
    }
    // Where the viewer stands in the piece's frame, and how far above it.
    const objrec& o = t.objects[c.piece];
    const point3 l = tolocal(o, {0, 0, -startshift});
    const point3 surface = piecepoint(o.type, riseof(o), l.z, 0);
    const double above = l.x - surface.x;
    if (exact && (c.piece != run.first || !(std::fabs(above - eyeheight) < startexact)))
        report(out, level::error, t.scene, t.objectline(c.piece),
               "the viewer starts %.6f above object %d, not 1.2 above the run's first piece, "
               "object %d",
               above, c.piece, run.first);
    else if (!exact && !(std::fabs(above - eyeheight) < startclose))
        report(out, level::warning, t.scene, t.objectline(c.piece),
               "the viewer starts %.3f above object %d, not 1.2: the car drops onto the road "
               "in the first frame",
               above, c.piece);
    if (c.status != ROAD_ON)
        report(out, level::warning, t.scene, t.objectline(c.piece),
               "the car starts %.2f from the centre line of object %d, off the road proper",
               std::fabs(c.q), c.piece);
}

void checkcontact(const trackview& t, findings& out)
{
    const lanerun run = lanesof(t.objects, t.count);
    for (const int i : roadpieces(t)) {
        const objrec& o = t.objects[i];
        if (!isroadtype(o.type) || o.nref < 1)
            continue;  // reported with the road types
        int bad = 0, where = 0;
        double s0 = 0, v0 = 0;
        for (double s = bandstep / 2; s < piecelen(o.type); s += bandstep)
            for (const double v : bandsamples) {
                const contactat c = roadat(t, onpiece(o, s, v, eyeheight));
                if (c.settled && neighbours(run, i, c.piece))
                    continue;
                if (bad++ == 0)
                    s0 = s, v0 = v, where = c.settled ? c.piece : 0;
            }
        if (bad == 0)
            continue;
        std::string on = where == 0 ? std::string("on no road piece")
                                    : "on object " + std::to_string(where) +
                                          ", which is not next to it along the road";
        report(out, level::error, t.scene, t.objectline(i),
               "object %d (type %d): the road contact does not hold the car on it at %d of its "
               "points, the first %.2f along and %.2f to the %s of its centre line, where it "
               "settles the car %s",
               i, o.type, bad, s0, std::fabs(v0), sidename(v0 >= 0), on.c_str());
    }
}

std::vector<roadoverlap> roadoverlaps(const trackview& t, double headroom)
{
    const lanerun run = lanesof(t.objects, t.count);
    const std::vector<int> pieces = roadpieces(t);
    std::vector<roadoverlap> found;
    std::set<std::pair<int, int>> seen;
    for (const int i : pieces) {
        const objrec& o = t.objects[i];
        if (!isroadtype(o.type))
            continue;
        for (double s = 0; s <= piecelen(o.type); s += 1)
            for (const double v : {-shoulderhalf, 0.0, shoulderhalf}) {
                const point3 P = onpiece(o, s, v, 0);
                for (const int j : pieces) {
                    const objrec& p = t.objects[j];
                    if (neighbours(run, i, j) || !isroadtype(p.type))
                        continue;
                    const point3 l = tolocal(p, P);
                    bool over;
                    if (isstraight(p.type)) {
                        over = l.z >= 0 && l.z <= straightlength &&
                               std::fabs(l.y) <= shoulderhalf + overlapmargin;
                    } else {
                        const arcplace a = onarc(p.type, l);
                        over = std::fabs(a.out) <= shoulderhalf + overlapmargin && a.phi >= 0 &&
                               a.phi <= arcsweep(p.type);
                    }
                    const double surf = riseof(p) * l.z / straightlength;
                    const double apart = l.x - (isstraight(p.type) ? surf : 0);
                    if (over && std::fabs(apart) < headroom &&
                        seen.insert({std::min(i, j), std::max(i, j)}).second)
                        found.push_back({i, j, apart});
                }
            }
    }
    return found;
}

void checkclearance(const trackview& t, findings& out, double headroom)
{
    for (const roadoverlap& x : roadoverlaps(t, headroom))
        report(out, level::error, t.scene, t.objectline(std::max(x.i, x.j)),
               "objects %d and %d overlap seen from above %.2f apart in height: "
               "one must pass at least %.1f above the other",
               x.i, x.j, x.apart, headroom);
}

void checkjump(const trackview& t, int from, int to, findings& out, bool shoulderonly)
{
    const objrec& a = t.objects[from];
    const objrec& b = t.objects[to];
    int reachable = 0, bad = 0;
    double y0 = 0, z0 = 0, q0 = 0;
    const char* why = "";
    for (double ly = a.ymin; ly <= a.ymax; ly += jumpstepy)
        for (double lz = a.zmin; lz <= a.zmax; lz += jumpstepz) {
            const point3 l{eyeheight, ly, lz};
            if (!inbox(a, l))
                continue;
            const contactat at = roadat(t, placedpoint(a, l.x, l.y, l.z));
            if (!at.settled || std::fabs(at.q) >= shoulderhalf - edgeslack)
                continue;
            reachable++;
            const point3 land{l.x, -l.y, -landingdepth};
            const char* fault = nullptr;
            if (shoulderonly && std::fabs(at.q) < roadhalf) {
                fault = "is entered from the road proper";
            } else if (inbox(b, land)) {
                fault = "lands the car inside its partner's box";
            } else {
                const contactat there = roadat(t, placedpoint(b, land.x, land.y, land.z));
                if (!there.settled || std::fabs(there.q) >= shoulderhalf)
                    fault = "lands the car off the road";
            }
            if (fault && bad++ == 0)
                y0 = ly, z0 = lz, q0 = at.q, why = fault;
        }
    if (reachable == 0)
        report(out, level::error, t.scene, t.objectline(from),
               "teleporter %d cannot be entered from the road or its shoulder", from);
    else if (bad > 0)
        report(out, level::error, t.scene, t.objectline(from),
               "teleporter %d %s at teleporter %d: %d of %d ways in, the first at its local "
               "y %.2f, z %.2f, %.2f from the centre line",
               from, why, to, bad, reachable, y0, z0, q0);
}

void checkcockpit(const trackview& t, findings& out, bool low)
{
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind != KIND_COCKPIT)
            continue;
        if (outofview(o, fardist))
            report(out, level::warning, t.scene, t.objectline(i),
                   "cockpit object %d is never drawn: its sphere lies outside the view", i);
        else if (low && !(o.xcen < 0))
            report(out, level::warning, t.scene, t.objectline(i),
                   "cockpit object %d is not drawn low on the screen", i);
    }
}

refusals startuprefusals(const trackview& t)
{
    auto refusal = [](const std::function<void()>& check) {
        std::string m = failureof(check);
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
            m.pop_back();
        return m;
    };
    const char* path = t.scene.c_str();
    refusals r;
    r.loop = refusal([&] { checkloop(t.objects, t.count, path); });
    r.road = refusal([&] { checkroad(t.objects, t.count, path); });
    const bool road = firstrun(t.objects, t.count).n > 0;
    r.traffic = refusal([&] { checktraffic(t.count, t.ntraffic, road, path); });
    r.trafficcount = refusal([&] { checktrafficcount(t.count, t.ntraffic, path); });
    return r;
}

namespace {

// Where a lane point lies on the road: the road piece whose centre line is
// nearest, the offset to the right of it as the lane's direction of travel
// along the run sees it, and whether the point lies beside that piece (within
// its length) and its shoulder.
struct laneplace {
    int piece = 0;
    double right = 0;  // + to the right of the centre line, driven along the run
    double distance = 1e30;
    bool beside = false;
};

laneplace placeonroad(const trackview& t, const lanerun& run, point3 P)
{
    laneplace onroad, nearest;
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind != KIND_ROAD || !isroadtype(o.type) || o.nref < 1)
            continue;
        const point3 l = tolocal(o, P);
        double right, height, distance;
        bool beside;
        if (isstraight(o.type)) {
            right = l.y;
            height = l.x - riseof(o) * l.z / straightlength;
            beside = l.z > -areamargin && l.z < straightlength + areamargin;
            const double zc = std::clamp(l.z, 0.0, straightlength);
            distance = std::hypot(l.y, l.z - zc);
        } else {
            const double c = arccentre(o.type);
            const arcplace a = onarc(o.type, l);
            // The right of the road is the outside of a curve bending left.
            right = c < 0 ? a.out : -a.out;
            height = l.x;
            // The margin of the contact areas, along the arc.
            const double margin = areamargin / std::fabs(c);
            beside = a.phi > -margin && a.phi < arcsweep(o.type) + margin;
            const double s = std::clamp(a.phi / arcsweep(o.type), 0.0, 1.0) * curvelength;
            const point3 e = piecepoint(o.type, 0, s, 0);
            distance = beside ? std::fabs(a.out) : std::hypot(l.y - e.y, l.z - e.z);
        }
        if (std::fabs(height) >= settled)
            continue;  // a road above or below
        const bool inrun = i >= run.first && i <= run.last;
        if (inrun && run.reversed[i - run.first])
            right = -right;
        if (beside && distance < onroad.distance)
            onroad = {i, right, distance, true};
        if (distance < nearest.distance)
            nearest = {i, right, distance, beside};
    }
    // The nearest piece that the point lies beside and within its
    // shoulder; else the nearest piece of all, the point off the road.
    if (onroad.distance < shoulderhalf)
        return onroad;
    nearest.beside = false;
    return nearest;
}

// What a lane sample is: on the road proper on its own side, on the
// shoulder, across the centre line, beyond the open end of the road, off
// the road.
enum class lanezone { onroad, shoulder, across, beyondend, off };

}  // namespace

void checklanes(const trackview& t, findings& out)
{
    const lanerun run = lanesof(t.objects, t.count);
    if (t.ntraffic <= 0 || run.n() <= 0)
        return;
    const lanerec lanes = fitlanes(t.objects, t.count);
    const roadframe f = roadframeof(t.objects[lanes.fl1]);
    const bool closed = run.n() > 1 && run.miss <= jointolerance;
    // The lanes' first and last intervals reach beyond the run's ends.
    auto reach = [&](double h) { return h < knotstep || h > lanes.totdist - knotstep; };
    bool atends = false, onturns = false;
    for (int lane = 1; lane <= 2; lane++) {
        // One stretch of samples in the same zone at a time.
        lanezone zone = lanezone::onroad;
        double from = 0, to = 0, worst = 0;
        int piece = 0;
        auto flush = [&] {
            if (zone == lanezone::onroad)
                return;
            const int line = t.objectline(piece);
            switch (zone) {
            case lanezone::off:
                report(out, level::error, t.scene, line,
                       "lane %d leaves the road from lane parameter %.2f to %.2f, up to %.2f "
                       "from the centre line (nearest road piece: object %d): the cars drive "
                       "off the road there",
                       lane, from, to, worst, piece);
                break;
            case lanezone::beyondend:
                report(out, level::warning, t.scene, line,
                       "lane %d runs beyond the open end of the road at object %d, from lane "
                       "parameter %.2f to %.2f: the cars drive off the road's end there",
                       lane, piece, from, to);
                break;
            case lanezone::shoulder:
                report(out, level::warning, t.scene, line,
                       "lane %d runs on the shoulder from lane parameter %.2f to %.2f, up to "
                       "%.2f from the centre line of object %d",
                       lane, from, to, worst, piece);
                break;
            default:
                report(out, level::warning, t.scene, line,
                       "lane %d crosses to the other side of the centre line from lane "
                       "parameter %.2f to %.2f, up to %.2f across it at object %d: the cars "
                       "there drive into the oncoming lane",
                       lane, from, to, worst, piece);
                break;
            }
        };
        const int samples = static_cast<int>(lanes.totdist / lanestep);
        for (int k = 0; k < samples; k++) {
            const double h = lanes.totdist * k / samples;
            const laneplace at = placeonroad(t, run, lanepointat(lanes, f, lane, h));
            // Lane 1 keeps to the right of the run, lane 2 to its left.
            const double own = lane == 1 ? at.right : -at.right;
            lanezone z = lanezone::onroad;
            if (at.piece == 0 || !at.beside || std::fabs(own) >= shoulderhalf)
                z = !closed && reach(h) ? lanezone::beyondend : lanezone::off;
            else if (own < 0)
                z = lanezone::across;
            else if (own >= roadhalf)
                z = lanezone::shoulder;
            if (z != zone) {
                flush();
                zone = z, from = h, worst = 0;
            }
            if (z != lanezone::onroad) {
                to = h;
                const double by = z == lanezone::across ? -own : at.distance;
                if (by >= worst || piece == 0)
                    worst = by, piece = at.piece;
                // Within a piece of the reaches, the reaches are to blame;
                // elsewhere a curve is.
                if (reach(h + knotstep) || reach(h - knotstep))
                    atends = atends || z != lanezone::beyondend;
                else
                    onturns = onturns || iscurved(t.objects[at.piece].type);
            }
        }
        flush();
    }
    const bool straightends =
        isstraight(t.objects[run.first].type) && isstraight(t.objects[run.last].type);
    if (closed && atends && !straightends)
        report(out, level::note, t.scene, t.objectline(run.first),
               "hint: the lanes reach one and a half pieces beyond both ends of the first run of "
               "road pieces, straight along its first and last piece: begin the run of a loop "
               "(the first road piece in the objects section) on a straight piece that follows "
               "a straight, so that those reaches lie on the road");
    if (onturns)
        report(out, level::note, t.scene, 0,
               "hint: the lanes are splines through the pieces' ends and cut the inside of "
               "turns: a 90 degree curve (type 6 or 8), a single 45 degree curve or a turn with "
               "a straight in it brings the outer lane onto the centre line; turns of two 45 "
               "degree curves with two straights or more between turns keep the lanes on their "
               "side");
}

findings checktrack(const trackview& t)
{
    findings f;
    // The errors a rule adds.
    auto errorsof = [&](auto&& rule) {
        const int before = countof(f, level::error);
        rule(t, f);
        return countof(f, level::error) - before;
    };
    const int instrumenterrors = errorsof(checkinstruments);
    const int roaderrors = errorsof(checkroadtypes);
    checkjoins(t, f);
    // A teleporter whose box takes in the landing point is reported here;
    // the jumps are tried once the boxes are sound.
    if (errorsof(checkteleporters) == 0)
        for (int i = 1; i <= t.count; i++)
            if (t.objects[i].kind == KIND_OBSTACLE && t.objects[i].type == teleporter)
                if (const int partner = telepartner(t.objects, t.count, i))
                    checkjump(t, i, partner, f, false);
    const int trafficerrors = errorsof(checktrafficsetup);
    const int orbiterrors = errorsof(checkorbiters);
    checktypefiles(t, f);
    checkstart(t, f);
    checkcontact(t, f);
    checkclearance(t, f, settled);
    checkcockpit(t, f, false);
    // Lanes are only driven when the simulator takes the traffic.
    const refusals r = startuprefusals(t);
    if (trafficerrors == 0 && r.traffic.empty())
        checklanes(t, f);

    // Every start-up refusal of the simulator, unless a rule above has
    // told the same fault in more detail.
    auto refused = [&](const std::string& message, bool told) {
        if (!message.empty() && !told)
            report(f, level::error, t.scene, 0, "the simulator refuses the track at start-up: %s",
                   message.c_str());
    };
    refused(r.loop, instrumenterrors + orbiterrors > 0);
    refused(r.road, roaderrors > 0);
    // No rule tells a count out of range: its refusal is the traffic's own.
    refused(r.traffic, trafficerrors > 0 && r.trafficcount.empty());
    return f;
}
