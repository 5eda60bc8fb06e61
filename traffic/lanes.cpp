// The traffic: the two lanes, fitted along the first run of road pieces
// and evaluated at a lane parameter; the cars, appended once and placed for
// a time value; the release of both.
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "files/files.h"
#include "traffic/traffic.h"

namespace {

constexpr int ncartypes = lastcartype - firstcartype + 1;
constexpr int typecycle = 7;         // the pattern of car types repeats every 7 indices
constexpr double laneoffset = 1.25;  // from the centre line to either lane
constexpr double endreach = 1.5;     // the end knots reach 1.5 last chords beyond the road
constexpr double carspread = 0.8;    // cars stand unevenly: (j - 0.8) + 0.8 cos j

// Component m of a camera-space direction in the frame.
double along(const roadframe& f, int m, double dx, double dy, double dz)
{
    return (dx * f.u[m][0] + dy * f.u[m][1]) + dz * f.u[m][2];
}

// Local coordinate m of a camera-space point.
double local(const roadframe& f, int m, double x, double y, double z)
{
    return along(f, m, x - f.o[0], y - f.o[1], z - f.o[2]);
}

// Refuses traffic that the track cannot carry, before anything changes.
void checktraffic(int count, int ntraffic, bool road, const char* path)
{
    // Indices of the cars run up to count + 2 ntraffic, which must be an int.
    if (ntraffic < 0 || static_cast<int64_t>(count) + 2 * static_cast<int64_t>(ntraffic) > INT_MAX)
        trackfail("Error: '%s' - traffic count %d is out of range\r\n", path, ntraffic);
    if (ntraffic == 0)
        return;
    if (!road)
        trackfail("Error: '%s' - traffic needs a road piece\r\n", path);
    if (refglob.size() <= lastcartype || fceglob.size() <= lastcartype)
        trackfail("Error: '%s' - traffic needs object types 26, 27 and 28\r\n", path);
    // unplaced reads faces 1..nfaces of the type.
    for (int t = firstcartype; t <= lastcartype; t++)
        if (refglob[t].nfaces < 1 || fceglob[t].size() <= static_cast<size_t>(refglob[t].nfaces))
            trackfail("Error: '%s' - traffic car type %d has no faces\r\n", path, t);
}

// Appends 2 ncars cars at count + 1.., unplaced, and raises count.
void addcars(std::vector<objrec>& objects, int& count, int ncars)
{
    const int first = count + 1;
    const int last = count + 2 * ncars;
    objects.resize(static_cast<size_t>(last) + 1);
    for (int i = first; i <= last; i++) {
        const int type = firstcartype + (i % typecycle) % ncartypes;
        objrec& car = objects[i];
        car = unplaced(type, refglob[type], fceglob[type]);
        car.radius = 2 * car.radius;
        car.kind = KIND_OBSTACLE;
        car.link = 0;
    }
    count = last;
}

// The interval of lane parameter h, (int)(h / 10) + 1, kept to 1..n: the
// wrap may round h up to totdist itself, which belongs to the last interval.
int interval(double h, int n)
{
    const double q = h / knotstep;
    if (!(q >= 0))
        return 1;
    if (q >= n)
        return n;
    return static_cast<int>(q) + 1;
}

// The car's axes e[1] (up), e[2] (right), e[3] (forward) in road-frame
// components 1..3, from the lane tangent T.
void caraxes(const roadvec& T, std::array<roadvec, 4>& e)
{
    const double len = std::sqrt(T[1] * T[1] + T[2] * T[2] + T[3] * T[3]);
    const double side = std::sqrt(T[2] * T[2] + T[3] * T[3]);
    // A lane that stands still (zero tangent) keeps the road frame's forward.
    if (len > 0)
        e[3][1] = T[1] / len, e[3][2] = T[2] / len, e[3][3] = T[3] / len;
    else
        e[3][1] = 0, e[3][2] = 0, e[3][3] = 1;
    // The right axis lies across the lane and across the road's up axis, so
    // the car does not lean. A tangent along the up axis leaves no such
    // direction: the road's own right (0, 1, 0), which is square to that
    // tangent (and to the zero tangent's forward), keeps the frame sound.
    if (side > 0)
        e[2][1] = 0, e[2][2] = T[3] / side, e[2][3] = -T[2] / side;
    else
        e[2][1] = 0, e[2][2] = 1, e[2][3] = 0;
    e[1][1] = e[2][2] * e[3][3] - e[2][3] * e[3][2];
    e[1][2] = e[2][3] * e[3][1] - e[2][1] * e[3][3];
    e[1][3] = e[2][1] * e[3][2] - e[2][2] * e[3][1];
}

// Puts every car of both lanes at its place for the time value, through
// the frame that road piece fl1 has now.
void placecars(std::vector<objrec>& objects, int count, int ncars, const lanerec& lanes,
               double time)
{
    const roadframe road = roadframeof(objects[lanes.fl1]);
    for (int lane = 1; lane <= 2; lane++)
        for (int j = 1; j <= ncars; j++) {
            // Lane 1 drives the first ncars cars, lane 2 the last ncars.
            objrec& car = objects[count - (3 - lane) * ncars + j];
            const double h = carstart(lanes, ncars, j) + time;
            const lanepoint at = laneat(lanes, lane, h);
            std::array<roadvec, 4> e;
            caraxes(at.T, e);

            const campoint origin = carry(road, road.o, at.P);
            car.fx[0] = origin[0];
            car.fy[0] = origin[1];
            car.fz[0] = origin[2];
            for (int q = 1; q <= 3; q++) {
                const campoint end = carry(road, origin, e[q]);
                car.fx[q] = end[0];
                car.fy[q] = end[1];
                car.fz[q] = end[2];
            }
            car.xcen = car.fx[0];
            car.ycen = car.fy[0];
            car.zcen = car.fz[0];
        }
}

}  // namespace

roadrun firstrun(std::span<const objrec> objects, int count)
{
    roadrun r;
    int i = 1;
    while (i <= count && objects[i].kind != KIND_ROAD)
        i++;
    if (i > count)
        return r;
    r.first = i;
    while (i <= count && objects[i].kind == KIND_ROAD)
        i++;
    r.n = i - r.first;
    return r;
}

roadframe roadframeof(const objrec& piece)
{
    roadframe f{};
    f.o = {piece.fx[0], piece.fy[0], piece.fz[0]};
    for (int m = 1; m <= 3; m++)
        f.u[m] = {piece.fx[m] - piece.fx[0], piece.fy[m] - piece.fy[0], piece.fz[m] - piece.fz[0]};
    return f;
}

campoint carry(const roadframe& f, const campoint& base, const roadvec& v)
{
    campoint p;
    for (int k = 0; k < 3; k++)
        p[k] = ((base[k] + v[1] * f.u[1][k]) + v[2] * f.u[2][k]) + v[3] * f.u[3][k];
    return p;
}

lanerec fitlanes(std::span<const objrec> objects, int count)
{
    lanerec lanes;
    const roadrun run = firstrun(objects, count);
    if (run.n == 0)
        return lanes;
    const int fl1 = run.first;
    int n = run.n;  // the pieces of the run; then the intervals of a lane
    lanes.fl1 = fl1;
    const roadframe road = roadframeof(objects[fl1]);
    // Per component 1..3 ([0] unused): piece beginnings A[1..n], ends K
    // and lateral directions L; K and L become the knots 0..n + 2 and their
    // sides, shifted up by one index once the far ends are chosen.
    std::array<std::vector<double>, 4> A, K, L;
    for (int m = 1; m <= 3; m++) {
        A[m].resize(n + 3);
        K[m].resize(n + 3);
        L[m].resize(n + 4);
    }
    for (int i = 1; i <= n; i++) {
        const objrec& p = objects[fl1 + i - 1];
        for (int m = 1; m <= 3; m++) {
            A[m][i] = local(road, m, p.fx[0], p.fy[0], p.fz[0]);
            K[m][i] = local(road, m, p.x[1], p.y[1], p.z[1]);
            L[m][i] = along(road, m, p.fx[2] - p.fx[0], p.fy[2] - p.fy[0], p.fz[2] - p.fz[0]);
        }
    }
    for (int m = 1; m <= 3; m++)
        K[m][0] = A[m][1];

    // A piece whose beginning lies farther from the knot before it than its
    // end lies reversed: its beginning is the far end, its side turned.
    // dist2(P, i, j): squared distance from knot i to point j of P.
    auto dist2 = [&](const std::array<std::vector<double>, 4>& P, int i, int j) {
        double s = 0;
        for (int m = 1; m <= 3; m++)
            s = s + (P[m][j] - K[m][i]) * (P[m][j] - K[m][i]);
        return s;
    };
    for (int i = 2; i <= n; i++)
        if (dist2(A, i - 1, i) > dist2(K, i - 1, i))
            for (int m = 1; m <= 3; m++) {
                K[m][i] = A[m][i];
                L[m][i] = -L[m][i];
            }

    for (int m = 1; m <= 3; m++) {
        for (int i = n; i >= 0; i--) {
            K[m][i + 1] = K[m][i];
            L[m][i + 1] = L[m][i];
        }
        K[m][0] = (1 + endreach) * K[m][1] - endreach * K[m][2];
        K[m][n + 2] = (1 + endreach) * K[m][n + 1] - endreach * K[m][n];
        L[m][n + 2] = L[m][n + 1];
        L[m][n + 3] = L[m][n + 1];
        L[m][1] = L[m][2];
    }

    n = n + 2;
    lanes.n = n;
    std::vector<double> t(n + 1);
    for (int i = 0; i <= n; i++)
        t[i] = knotstep * i;
    lanes.totdist = t[n];

    // Knot i takes the side of L[i + 1]; lane 2 runs from the last knot to
    // the first, so both keep to the right of their direction of travel.
    std::vector<double> point(n + 1);
    for (int lane = 1; lane <= 2; lane++)
        for (int m = 1; m <= 3; m++) {
            const double side = lane == 1 ? laneoffset : -laneoffset;
            for (int i = 0; i <= n; i++)
                point[lane == 1 ? i : n - i] = K[m][i] + side * L[m][i + 1];
            const int s = (lane - 1) * 3 + m;
            lanes.a[s].assign(n + 1, 0);
            lanes.b[s].assign(n + 1, 0);
            lanes.c[s].assign(n + 1, 0);
            lanes.d[s].assign(n + 1, 0);
            sinterp(t, point, n, lanes.a[s], lanes.b[s], lanes.c[s], lanes.d[s]);
        }
    return lanes;
}

double carstart(const lanerec& lanes, int ncars, int j)
{
    return lanes.totdist * ((j - carspread) + carspread * std::cos(j)) / (ncars + 1);
}

lanepoint laneat(const lanerec& lanes, int lane, double h)
{
    // A true modulo, so that a negative time value drives the lane
    // backward instead of leaving it.
    if (h < 0 || h >= lanes.totdist)
        h = h - lanes.totdist * std::floor(h / lanes.totdist);
    const int k = interval(h, lanes.n);

    // Evaluated at h itself: the coefficients are in the lane parameter.
    // The terms are summed in this order, the powers formed as h2 = h h
    // and h3 = h2 h: every car's frame, and so every pixel of a frame that
    // shows one, depends on the last bit of the sums, so do not regroup
    // (into Horner's form, say).
    const double h2 = h * h, h3 = h2 * h;
    lanepoint at{h, {}, {}};
    for (int m = 1; m <= 3; m++) {
        const int s = (lane - 1) * 3 + m;
        const double a = lanes.a[s][k], b = lanes.b[s][k], c = lanes.c[s][k], d = lanes.d[s][k];
        at.P[m] = d + a * h3 + b * h2 + c * h;
        at.T[m] = c + 3 * a * h2 + 2 * b * h;
    }
    return at;
}

void trafpath(std::vector<objrec>& objects, int& count, int ntraffic, char mode, double time,
              const char* path)
{
    // From the build to the release; the release puts back the values of a
    // fresh process.
    static int sem = 0;    // set by the build, cleared by the release
    static int ncars = 0;  // cars per lane
    static lanerec lanes;  // empty while there are no lanes

    if (mode == TRAF_PLACE) {
        if (lanes.fl1 != 0)
            placecars(objects, count, ncars, lanes, time);
        return;
    }
    if (mode == TRAF_RELEASE) {
        sem = 0;
        ncars = 0;
        lanes = {};
        return;
    }
    if (sem)
        return;

    // Fitted before the cars are appended: the run ends at the last object
    // of the scene or before it, and the cars are no road pieces.
    lanerec fitted = fitlanes(objects, count);
    checktraffic(count, ntraffic, fitted.fl1 != 0, path);
    sem = 1;
    ncars = ntraffic;
    addcars(objects, count, ncars);
    lanes = std::move(fitted);
}
