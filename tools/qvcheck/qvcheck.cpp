// qvcheck: checks a track against the contract the simulator relies on and
// reports every problem found, each with its file and line or object.
// The track is read with the simulator's own readers first, so that their
// refusals come as the simulator gives them (and end the check, status 1).
// Errors make the exit status 1; warnings do not.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <set>
#include <string>

#include "road/road.h"
#include "tools/common/track.h"
#include "traffic/traffic.h"

namespace {

constexpr double tolerance = 1e-3;    // units: joins and reference points
constexpr double straightlength = 10; // a straight piece ends at local z = 10, y = 0
// The box is stored in single precision, from the geometry minus 0.2: a
// geometry that starts exactly at local z = -0.1 gives -0.3 a few float
// steps either way.
constexpr double boxslack = 1e-5;
constexpr int instruments = 3;        // objects 1 to 3: wheel, needle, direction indicator
constexpr int usageerror = 2;

constexpr const char* usage =
    "usage: qvcheck [-C DIR] [SCENE]\n"
    "Checks the track of scene command file SCENE (default tracks/track5, read\n"
    "relative to DIR, default the current directory) and reports every problem.\n"
    "Exit status 0 without errors, 1 with errors (warnings do not count).\n";

struct checker {
    std::string scene;
    const trackdata& t;
    int errors = 0, warnings = 0;

    // "FILE:LINE: LEVEL: message", or "FILE: LEVEL: message" for line 0.
    void report(bool error, const std::string& file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)))
    {
        (error ? errors : warnings)++;
        std::printf("%s", file.c_str());
        if (line > 0)
            std::printf(":%d", line);
        std::printf(": %s: ", error ? "error" : "warning");
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::printf("\n");
    }
    int objectline(int i) const { return t.places.objectline[i]; }
};

void instrumentsfirst(checker& c)
{
    const trackdata& t = c.t;
    if (t.count < instruments)
        c.report(true, c.scene, 0, "%d objects; objects 1 to 3 must be the instruments", t.count);
    for (int i = 1; i <= t.count && i <= instruments; i++)
        if (t.objects[i].kind != KIND_COCKPIT)
            c.report(true, c.scene, c.objectline(i),
                     "object %d is an instrument and must be of kind 0, not %d", i,
                     t.objects[i].kind);
}

// The heading change of a curved type: 45 degrees for 5 and 7, 90 for 6 and 8.
double curveturn(int type)
{
    return type == 5 || type == 7 ? std::numbers::pi / 4 : std::numbers::pi / 2;
}

// Where a curve of the type ends in its own coordinates: on its arc about
// (y, z) = (c, 0), turned by 45 or 90 degrees from the start.
void curveend(int type, double& y, double& z)
{
    const double c = arccentre(type);
    y = c * (1 - std::cos(curveturn(type)));
    z = std::fabs(c) * std::sin(curveturn(type));
}

// Road pieces of road types, and each road type's reference point 1 where
// its shape puts it; each type reported once, at its reference points file.
void roadtypes(checker& c)
{
    const trackdata& t = c.t;
    std::vector<bool> seen(t.ntypes + 1);
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind != KIND_ROAD)
            continue;
        if (!isstraight(o.type) && !iscurved(o.type)) {
            c.report(true, c.scene, c.objectline(i),
                     "object %d is a road piece of type %d, neither straight (4, 9 to 15, 29) "
                     "nor curved (5 to 8): it never carries the car",
                     i, o.type);
            continue;
        }
        if (seen[o.type])
            continue;
        seen[o.type] = true;
        const refrec& r = refglob[o.type];
        const filetoken& file = t.places.typefiles[o.type][2];
        if (r.nref < 1) {
            c.report(true, c.scene, file.line, "road type %d (%s) has no reference point 1",
                     o.type, file.name.c_str());
            continue;
        }
        double y = 0, z = straightlength;
        if (iscurved(o.type))
            curveend(o.type, y, z);
        if (std::fabs(r.y[1] - y) > tolerance || std::fabs(r.z[1] - z) > tolerance)
            c.report(true, c.scene, file.line,
                     "road type %d (%s) has reference point 1 at y = %.4f, z = %.4f; "
                     "a %s piece ends at y = %.4f, z = %.4f",
                     o.type, file.name.c_str(), r.y[1], r.z[1],
                     iscurved(o.type) ? "curved" : "straight", y, z);
    }
}

// The direction of the road at the end of a piece, in camera space.
point3 enddirection(const objrec& o)
{
    if (iscurved(o.type)) {
        // Turned from the start heading (+z) toward the arc centre's side.
        const double a = curveturn(o.type), side = arccentre(o.type) < 0 ? -1 : 1;
        const point3 ey = axisof(o, 2), ez = axisof(o, 3);
        const double sy = side * std::sin(a), cz = std::cos(a);
        return {sy * ey.x + cz * ez.x, sy * ey.y + cz * ez.y, sy * ey.z + cz * ez.z};
    }
    const point3 d = {o.x[1] - o.fx[0], o.y[1] - o.fy[0], o.z[1] - o.fz[0]};
    const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (n == 0)
        return {0, 0, 0};  // a piece of no length (its type is reported): all of a gap is across
    return {d.x / n, d.y / n, d.z / n};
}

// The first run of road pieces, each beginning where the one before ends.
void roadjoins(checker& c)
{
    const trackdata& t = c.t;
    const roadrun run = firstrun(t.objects, t.count);
    if (run.n == 0) {
        c.report(false, c.scene, 0, "no road piece: the car never runs on a road");
        return;
    }
    // From the end of piece a (its reference vertex 1) to the start of b.
    auto step = [&](int a, int b) {
        const objrec& pa = t.objects[a];
        const objrec& pb = t.objects[b];
        return point3{pb.fx[0] - pa.x[1], pb.fy[0] - pa.y[1], pb.fz[0] - pa.z[1]};
    };
    auto length = [](point3 d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); };
    // A piece without reference point 1 has no end; its type is reported.
    auto hasend = [&](int i) { return t.objects[i].nref >= 1; };

    const int last = run.first + run.n - 1;
    for (int i = run.first; i < last; i++) {
        if (!hasend(i))
            continue;
        const point3 d = step(i, i + 1);
        const double gap = length(d);
        if (gap <= tolerance)
            continue;
        const point3 u = enddirection(t.objects[i]);
        const double along = d.x * u.x + d.y * u.y + d.z * u.z;
        const double across = std::sqrt(std::fmax(0, gap * gap - along * along));
        c.report(true, c.scene, c.objectline(i + 1),
                 "object %d does not begin where object %d ends: %s of %.3f along the road "
                 "and %.3f across it",
                 i + 1, i, along >= 0 ? "a gap" : "an overlap", std::fabs(along), across);
    }
    if (!hasend(last))
        return;
    const double gap = length(step(last, run.first));
    if (gap <= tolerance)
        std::printf("%s: note: the road, objects %d to %d, closes\n", c.scene.c_str(), run.first,
                    last);
    else
        std::printf("%s: note: the road, objects %d to %d, is open: it ends %.3f from its start\n",
                    c.scene.c_str(), run.first, last, gap);
}

// Every teleporter needs a partner, and a jump must land outside the
// partner's box. All teleporters are of one type and share its box, so
// the landing is checked once, at the type's faces file.
void teleporters(checker& c)
{
    const trackdata& t = c.t;
    const objrec* any = nullptr;
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind != KIND_OBSTACLE || o.type != teleporter)
            continue;
        any = &o;
        if (telepartner(t.objects, t.count, i) == 0)
            c.report(true, c.scene, c.objectline(i),
                     "object %d is a teleporter without a partner (another object of type 21)", i);
    }
    if (any && any->zmin < -landingdepth - boxslack && any->zmax > -landingdepth) {
        const filetoken& file = t.places.typefiles[teleporter][0];
        c.report(true, c.scene, file.line,
                 "teleporter type 21 (%s): its box reaches to local z = %.4f, past the landing "
                 "point at -0.3, so a jump lands inside the partner's box (keep the geometry "
                 "at local z -0.1 or more)",
                 file.name.c_str(), any->zmin);
    }
}

void traffic(checker& c)
{
    const trackdata& t = c.t;
    if (t.ntraffic <= 0)
        return;
    if (firstrun(t.objects, t.count).n == 0)
        c.report(true, c.scene, 0, "traffic of %d cars a lane needs a road piece", t.ntraffic);
    for (int type = firstcartype; type <= lastcartype; type++)
        if (type > t.ntypes)
            c.report(true, c.scene, 0,
                     "traffic of %d cars a lane needs object type %d; the track has %d types",
                     t.ntraffic, type, t.ntypes);
        else if (refglob[type].nfaces < 1)
            c.report(true, c.scene, t.places.typefiles[type][0].line,
                     "traffic car type %d (%s) has no faces", type,
                     t.places.typefiles[type][0].name.c_str());
}

void orbiters(checker& c)
{
    const trackdata& t = c.t;
    for (int i = 1; i <= t.count; i++) {
        const objrec& o = t.objects[i];
        if (o.kind == KIND_ORBITER && (o.link < 1 || o.link > t.count))
            c.report(true, c.scene, c.objectline(i),
                     "object %d orbits object %d, which the track does not have (1 to %d)", i,
                     o.link, t.count);
    }
}

// Faces without area, once a faces file however many types it makes, and
// file names at the token limit.
void typefiles(checker& c)
{
    const trackdata& t = c.t;
    std::set<std::string> checked;
    for (int type = 1; type <= t.ntypes; type++) {
        const filetoken& facefile = t.places.typefiles[type][0];
        if (checked.insert(facefile.name).second)
            for (int k = 1; k <= refglob[type].nfaces; k++) {
                float a, b, cc, d;
                findplan(fceglob[type], k, a, b, cc, d);
                if (a == 0 && b == 0 && cc == 0)
                    c.report(false, facefile.name, 0, "face %d has no area", k);
            }
        for (const filetoken& file : t.places.typefiles[type])
            if (file.name.size() == toklen)
                c.report(false, c.scene, file.line,
                         "file name '%s' has %d characters, the most a token holds: it may "
                         "have been cut",
                         file.name.c_str(), toklen);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir;
    int opt;
    while ((opt = getopt(argc, argv, "C:h")) != -1) {
        if (opt == 'C') {
            dir = optarg;
        } else if (opt == 'h') {
            std::fputs(usage, stdout);
            return 0;
        } else {
            std::fputs(usage, stderr);
            return usageerror;
        }
    }
    if (argc - optind > 1) {
        std::fprintf(stderr, "qvcheck: one scene command file at most\n%s", usage);
        return usageerror;
    }
    const std::string scene = optind < argc ? argv[optind] : "tracks/track5";
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "qvcheck: cannot enter '%s': %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }

    return guarded([&] {
        const trackdata t = readtrack(scene.c_str());
        checker c{scene, t};
        instrumentsfirst(c);
        roadtypes(c);
        roadjoins(c);
        teleporters(c);
        traffic(c);
        orbiters(c);
        typefiles(c);
        std::printf("%s: %d error%s, %d warning%s\n", scene.c_str(), c.errors,
                    c.errors == 1 ? "" : "s", c.warnings, c.warnings == 1 ? "" : "s");
        return c.errors > 0 ? 1 : 0;
    });
}
