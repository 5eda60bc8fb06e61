// The traffic: the car objects and the two lanes, built once; the placement
// of every car for a time value; the release of the lanes.
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "files/files.h"
#include "traffic/traffic.h"

namespace {

constexpr int ncartypes = lastcartype - firstcartype + 1;
constexpr int typecycle = 7;         // the pattern of car types repeats every 7 indices
constexpr double laneoffset = 1.25;  // from the centre line to either lane
constexpr double endreach = 1.5;     // the end knots reach 1.5 last chords beyond the road
constexpr double carspread = 0.8;    // cars stand unevenly: (j - 0.8) + 0.8 cos j

// Spline coefficients of both lanes: slot (lane - 1) * 3 + component, 1..6
// ([0] unused), each indexed by interval 1..n ([0] unused).
using lanetable = std::array<std::vector<double>, 7>;

// An object's frame in camera space: origin o (frame point 0) and the unit
// axes u[1], u[2], u[3] (up, right, forward), coordinates x, y, z at 0, 1, 2.
struct frame {
    double o[3];
    double u[4][3];  // [0] unused
};

frame frameof(const objrec& ob)
{
    frame f{};
    f.o[0] = ob.fx[0], f.o[1] = ob.fy[0], f.o[2] = ob.fz[0];
    for (int m = 1; m <= 3; m++) {
        f.u[m][0] = ob.fx[m] - ob.fx[0];
        f.u[m][1] = ob.fy[m] - ob.fy[0];
        f.u[m][2] = ob.fz[m] - ob.fz[0];
    }
    return f;
}

// Component m of a camera-space direction in the frame.
double along(const frame& f, int m, double dx, double dy, double dz)
{
    return (dx * f.u[m][0] + dy * f.u[m][1]) + dz * f.u[m][2];
}

// Local coordinate m of a camera-space point.
double local(const frame& f, int m, double x, double y, double z)
{
    return along(f, m, x - f.o[0], y - f.o[1], z - f.o[2]);
}

// Camera coordinate k (0, 1, 2) of base + v[1] u1 + v[2] u2 + v[3] u3.
double carry(const frame& f, int k, double base, const double (&v)[4])
{
    return ((base + v[1] * f.u[1][k]) + v[2] * f.u[2][k]) + v[3] * f.u[3][k];
}

}  // namespace

void checktrafficcount(int count, int ntraffic, const char* path)
{
    // Indices of the cars run up to count + 2 ntraffic, which must be an int.
    if (ntraffic < 0 || static_cast<int64_t>(count) + 2 * static_cast<int64_t>(ntraffic) > INT_MAX)
        trackfail("Error: '%s' - traffic count %d is out of range\r\n", path, ntraffic);
}

void checktraffic(int count, int ntraffic, bool road, const char* path)
{
    checktrafficcount(count, ntraffic, path);
    if (ntraffic == 0)
        return;
    if (!road)
        trackfail("Error: '%s' - traffic needs a road piece\r\n", path);
    if (refglob.size() <= lastcartype || fceglob.size() <= lastcartype)
        trackfail("Error: '%s' - traffic needs object types 26, 27 and 28\r\n", path);
    // eval_obj reads faces 1..nfaces of the type.
    for (int t = firstcartype; t <= lastcartype; t++)
        if (refglob[t].nfaces < 1 || fceglob[t].size() <= static_cast<size_t>(refglob[t].nfaces))
            trackfail("Error: '%s' - traffic car type %d has no faces\r\n", path, t);
}

namespace {

// Appends 2 ncars cars at count + 1.., unplaced, and raises count.
void addcars(std::vector<objrec>& objects, int& count, int ncars)
{
    const int first = count + 1;
    const int last = count + 2 * ncars;
    objects.resize(static_cast<size_t>(last) + 1);
    for (int i = first; i <= last; i++) {
        objrec& car = objects[i];
        car = objrec{};
        car.type = firstcartype + (i % typecycle) % ncartypes;
        const refrec& r = refglob[car.type];
        car.nref = r.nref;
        car.nfaces = r.nfaces;
        for (int k = 1; k <= r.nref; k++)
            car.x[k] = r.x[k], car.y[k] = r.y[k], car.z[k] = r.z[k];
        car.fx[1] = 1;
        car.fy[2] = 1;
        car.fz[3] = 1;
        eval_obj(fceglob[car.type], car);
        car.radius = 2 * car.radius;
        car.kind = KIND_OBSTACLE;
        car.link = 0;
    }
    count = last;
}

// Fits both lanes along the n road pieces from fl1 on, in the frame of
// piece fl1; n becomes the number of spline intervals of a lane.
void fitlanes(const std::vector<objrec>& objects, int fl1, int& n, double& totdist, lanetable& a,
              lanetable& b, lanetable& c, lanetable& d)
{
    const frame road = frameof(objects[fl1]);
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
    std::vector<double> t(n + 1);
    for (int i = 0; i <= n; i++)
        t[i] = knotstep * i;
    totdist = t[n];

    // Knot i takes the side of L[i + 1]; lane 2 runs from the last knot to
    // the first, so both keep to the right of their direction of travel.
    std::vector<double> point(n + 1);
    for (int lane = 1; lane <= 2; lane++)
        for (int m = 1; m <= 3; m++) {
            const double side = lane == 1 ? laneoffset : -laneoffset;
            for (int i = 0; i <= n; i++)
                point[lane == 1 ? i : n - i] = K[m][i] + side * L[m][i + 1];
            const int s = (lane - 1) * 3 + m;
            a[s].assign(n + 1, 0);
            b[s].assign(n + 1, 0);
            c[s].assign(n + 1, 0);
            d[s].assign(n + 1, 0);
            sinterp(t, point, n, a[s], b[s], c[s], d[s]);
        }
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
void caraxes(const double (&T)[4], double (&e)[4][4])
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
void placecars(std::vector<objrec>& objects, int count, int fl1, int n, int ncars,
               double totdist, const lanetable& a, const lanetable& b, const lanetable& c,
               const lanetable& d, double time)
{
    const frame road = frameof(objects[fl1]);
    for (int lane = 1; lane <= 2; lane++)
        for (int j = 1; j <= ncars; j++) {
            // Lane 1 drives the first ncars cars, lane 2 the last ncars.
            objrec& car = objects[count - (3 - lane) * ncars + j];
            double h = totdist * ((j - carspread) + carspread * std::cos(j)) / (ncars + 1) + time;
            // A true modulo, so that a negative time value drives the lane
            // backward instead of leaving it.
            if (h < 0 || h >= totdist)
                h = h - totdist * std::floor(h / totdist);
            const int k = interval(h, n);

            // Evaluated at h itself: the coefficients are in the lane parameter.
            const double h2 = h * h, h3 = h2 * h;
            double P[4], T[4];  // [0] unused
            for (int m = 1; m <= 3; m++) {
                const int s = (lane - 1) * 3 + m;
                P[m] = d[s][k] + a[s][k] * h3 + b[s][k] * h2 + c[s][k] * h;
                T[m] = c[s][k] + 3 * a[s][k] * h2 + 2 * b[s][k] * h;
            }
            double e[4][4];
            caraxes(T, e);

            car.fx[0] = carry(road, 0, road.o[0], P);
            car.fy[0] = carry(road, 1, road.o[1], P);
            car.fz[0] = carry(road, 2, road.o[2], P);
            for (int q = 1; q <= 3; q++) {
                car.fx[q] = carry(road, 0, car.fx[0], e[q]);
                car.fy[q] = carry(road, 1, car.fy[0], e[q]);
                car.fz[q] = carry(road, 2, car.fz[0], e[q]);
            }
            car.xcen = car.fx[0];
            car.ycen = car.fy[0];
            car.zcen = car.fz[0];
        }
}

}  // namespace

void trafpath(std::vector<objrec>& objects, int& count, int ntraffic, char mode, double time,
              const char* path)
{
    static int sem = 0;         // set by the build, which runs once
    static int fl1 = 1;         // the first road piece
    static int n = 1;           // road pieces in the run from fl1; after the build, intervals
    static int ncars = 0;       // cars per lane
    static double totdist = 0;  // lane length in parameter units
    // Made by the build, freed by the release; empty while there are no lanes.
    static lanetable a, b, c, d;

    if (mode == TRAF_PLACE) {
        if (!a[1].empty())
            placecars(objects, count, fl1, n, ncars, totdist, a, b, c, d, time);
        return;
    }
    if (sem) {
        if (mode == TRAF_RELEASE) {
            a = {};
            b = {};
            c = {};
            d = {};
        }
        return;
    }

    // The searches stop at the last object: a run may reach it.
    fl1 = 1;
    while (fl1 <= count && objects[fl1].kind != KIND_ROAD)
        fl1++;
    const bool road = fl1 <= count;
    checktraffic(count, ntraffic, road, path);

    sem = 1;
    ncars = ntraffic;
    addcars(objects, count, ncars);
    if (!road)
        return;
    n = 1;
    while (fl1 + n <= count && objects[fl1 + n].kind == KIND_ROAD)
        n++;
    fitlanes(objects, fl1, n, totdist, a, b, c, d);
}
