#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "files/files.h"
#include "traffic/traffic.h"

namespace {

// ---- Spline and band solver ---------------------------------------------------

struct fit {
    std::vector<double> a, b, c, d;  // 1..n
};

fit spline(const std::vector<double>& t, const std::vector<double>& y)
{
    const int n = static_cast<int>(t.size()) - 1;
    fit f{std::vector<double>(n + 1), std::vector<double>(n + 1), std::vector<double>(n + 1),
          std::vector<double>(n + 1)};
    sinterp(t, y, n, f.a, f.b, f.c, f.d);
    return f;
}

// Value, slope and curvature of interval k at t.
std::array<double, 3> evaluate(const fit& f, int k, double t)
{
    return {((f.a[k] * t + f.b[k]) * t + f.c[k]) * t + f.d[k],
            (3 * f.a[k] * t + 2 * f.b[k]) * t + f.c[k], 6 * f.a[k] * t + 2 * f.b[k]};
}

TEST(Spline, TwoKnotsGiveTheLine)
{
    const fit f = spline({2, 5}, {1, 7});
    EXPECT_EQ(f.a[1], 0);
    EXPECT_EQ(f.b[1], 0);
    EXPECT_EQ(f.c[1], 2);   // (7 - 1) / 3
    EXPECT_EQ(f.d[1], -3);  // (1 * 5 - 7 * 2) / 3
}

TEST(Spline, ThreeKnotsGiveTheExpandedCoefficients)
{
    // Second derivatives (0, -0.3, 0).
    const fit f = spline({0, 10, 20}, {0, 10, 0});
    const double want[3][4] = {{}, {-0.005, 0, 1.5, 0}, {0.005, -0.3, 4.5, -10}};
    for (int k = 1; k <= 2; k++) {
        EXPECT_NEAR(f.a[k], want[k][0], 1e-15) << k;
        EXPECT_NEAR(f.b[k], want[k][1], 1e-13) << k;
        EXPECT_NEAR(f.c[k], want[k][2], 1e-12) << k;
        EXPECT_NEAR(f.d[k], want[k][3], 1e-11) << k;
    }
}

TEST(Spline, PointsOnALineGiveTheLine)
{
    const std::vector<double> t = {-3, 0.5, 1, 7, 7.25};
    std::vector<double> y;
    for (double v : t)
        y.push_back(2.5 * v - 4);
    const fit f = spline(t, y);
    for (int k = 1; k <= 4; k++) {
        EXPECT_NEAR(f.a[k], 0, 1e-13) << k;
        EXPECT_NEAR(f.b[k], 0, 1e-12) << k;
        EXPECT_NEAR(f.c[k], 2.5, 1e-11) << k;
        EXPECT_NEAR(f.d[k], -4, 1e-10) << k;
    }
}

TEST(Spline, PassesTheKnotsSmoothlyWithNaturalEnds)
{
    const std::vector<double> t = {0, 1.5, 4, 4.5, 9, 12};
    const std::vector<double> y = {2, -1, 3, 3.5, 0, 1};
    const int n = 5;
    const fit f = spline(t, y);
    for (int k = 1; k <= n; k++) {
        EXPECT_NEAR(evaluate(f, k, t[k - 1])[0], y[k - 1], 1e-11) << k;
        EXPECT_NEAR(evaluate(f, k, t[k])[0], y[k], 1e-11) << k;
    }
    for (int k = 1; k < n; k++) {
        const auto left = evaluate(f, k, t[k]), right = evaluate(f, k + 1, t[k]);
        EXPECT_NEAR(left[1], right[1], 1e-10) << "slope at knot " << k;
        EXPECT_NEAR(left[2], right[2], 1e-10) << "curvature at knot " << k;
    }
    EXPECT_NEAR(evaluate(f, 1, t[0])[2], 0, 1e-12);
    EXPECT_NEAR(evaluate(f, n, t[n])[2], 0, 1e-12);
}

// Band systems with a known solution, each needing row exchanges.
struct bandcase {
    const char* name;
    int w;
    std::vector<double> matrix;  // rows from position 1
    std::vector<double> solution;
};

TEST(Wvsistem, SolvesWithRowExchanges)
{
    const bandcase cases[] = {
        // Row 2 leads in the first column relative to its length
        // (16 / 18 against 1 / 26): exchanged, same solution as without.
        {"ratio", 3, {0, 0, 1, 5, 4, 1, 1, 2, 3, 0}, {1, 2, 3}},
        // Row 1 has no coefficient of variable 1: only an exchange solves it.
        {"zero diagonal", 3, {0, 0, 0, 2, 3, 1, 1, 1, 4, 0}, {1, 2, 3}},
        // A wide band where the pivot comes from three rows down and fill-in
        // from earlier exchanges has to move with it.
        {"wide band",
         7,
         {0, 0, 0, 0, -2, -2, 3, 0,  0, 0, 4, -1, 4,  0, 1,  0,  -4, -4, 3, 0, -3, 1, 4, -3, -1,
          0, 0, 2, 1, -4, -3, 2, -2, 1, 0, 0, -2, -4, 4, -2, -2, 0,  0,  0, 0, -3, 4, 0, 0,  0},
         {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const bandcase& bc : cases) {
        const int N = static_cast<int>(bc.solution.size()), m = (bc.w + 1) / 2;
        std::vector<double> rhs(N + 1), x(N + 1, -99);
        for (int r = 1; r <= N; r++)
            for (int j = 1; j <= bc.w; j++)
                if (r + j - m >= 1 && r + j - m <= N)
                    rhs[r] += bc.matrix[(r - 1) * bc.w + j] * bc.solution[r + j - m - 1];
        wvsistem(bc.matrix, rhs, x, bc.w, N);
        for (int i = 1; i <= N; i++)
            EXPECT_NEAR(x[i], bc.solution[i - 1], 1e-12) << bc.name << " variable " << i;
    }
}

// ---- Test tracks ------------------------------------------------------------------

constexpr int roadtype = 4;    // straight: reference point 1 at (0, 0, 10)
constexpr int lifttype = 30;   // reference point 1 straight above its origin
constexpr int pointtype = 31;  // reference point 1 at its origin
constexpr int alltypes = 31;
const char* const path = "tracks/test";

// Type tables 1..ntypes. The car types have boxes of hand-worked radius:
// 26 spans 1 x 2 x 4 (radius sqrt(21) / 2), 27 2 x 2 x 2 (sqrt(3)),
// 28 1 x 2 x 2 (1.5); every other type is one small face.
void settypes(int ntypes = alltypes)
{
    fceglob.assign(ntypes + 1, {});
    refglob.assign(ntypes + 1, refrec{});
    for (int t = 1; t <= ntypes; t++) {
        facerec f{};
        f.x2 = 1, f.y3 = 1;
        if (t == 26)
            f = facerec{0, -1, -2, 1, 1, 2};
        if (t == 27)
            f = facerec{0, -1, -1, 2, 1, 1};
        if (t == 28)
            f = facerec{0, 0, 0, 1, 2, 2};
        fceglob[t] = {facerec{}, f};
        refglob[t].nfaces = 1;
    }
    auto points = [&](int t, std::vector<std::array<double, 3>> p) {
        if (t > ntypes)
            return;
        refrec& r = refglob[t];
        r.nref = static_cast<int>(p.size());
        for (int i = 1; i <= r.nref; i++)
            r.x[i] = p[i - 1][0], r.y[i] = p[i - 1][1], r.z[i] = p[i - 1][2];
    };
    points(roadtype, {{0, 0, 10}});
    points(lifttype, {{10, 0, 0}});
    points(pointtype, {{0, 0, 0}});
    points(26, {{1, 2, 3}, {4, 5, 6}});
    points(27, {{7, 8, 9}});
}

// An unplaced object of the type, as the scene reader makes it.
objrec object(int type, int kind)
{
    objrec o = unplaced(type, refglob[type], fceglob[type]);
    o.kind = kind;
    return o;
}

// A scene of objects 1..count: the instruments 1..3, scenery after them.
std::vector<objrec> scene(int count)
{
    std::vector<objrec> o(count + 1);
    for (int i = 1; i <= count; i++)
        o[i] = object(1, i <= 3 ? KIND_COCKPIT : KIND_SCENERY);
    return o;
}

// A road piece of the type heading ax (turned about the vertical) from (0, y, z).
objrec piece(int type, double ax, double y, double z)
{
    objrec o = object(type, KIND_ROAD);
    rotatx(o, 0, 0, ax);
    translat(o, 0, y, z);
    return o;
}

// One straight piece, last in the array, from (0, 0, 5) to (0, 0, 15): knots
// z = -10, 5, 15, 30 at lane parameter 0, 10, 20, 30.
std::vector<objrec> straight(int& count)
{
    count = 5;
    std::vector<objrec> o = scene(count);
    o[5] = piece(roadtype, 0, 0, 5);
    return o;
}

// Pieces 5, 6, 7: from (0, 0, 0) ahead to (0, 0, 10), then left to
// (0, -10, 10) on piece 6, which lies reversed, then on to (0, -20, 10).
// Object 9 is road too, but not in the first run.
std::vector<objrec> bent(int& count)
{
    count = 9;
    std::vector<objrec> o = scene(count);
    o[5] = piece(roadtype, 0, 0, 0);
    o[6] = piece(roadtype, -std::numbers::pi / 2, -10, 10);
    o[7] = piece(roadtype, std::numbers::pi / 2, -10, 10);
    o[9] = piece(roadtype, 0, 50, 50);
    return o;
}

// Every case begins and ends with the traffic as a fresh process finds it:
// the release forgets the lanes and the cars, so that the next case builds
// anew.
void release()
{
    std::vector<objrec> none;
    int zero = 0;
    trafpath(none, zero, 0, TRAF_RELEASE, 0);
}

class Traffic : public testing::Test {
protected:
    void SetUp() override { settypes(); }
    void TearDown() override { release(); }

    // The objects of `track` with the traffic built on them, ncars a lane.
    void build(std::vector<objrec> (*track)(int&), int ncars)
    {
        o = track(count);
        trafpath(o, count, ncars, TRAF_BUILD, 0, path);
    }

    std::vector<objrec> o;  // 1..count, [0] unused
    int count = 0;
};
using Build = Traffic;
using Place = Traffic;
using Refuse = Traffic;
using Lanes = Traffic;

using point = std::array<double, 3>;

point origin(const objrec& o)
{
    return {o.fx[0], o.fy[0], o.fz[0]};
}

// Frame axis q (1..3) of the object, in camera space.
point axis(const objrec& o, int q)
{
    return {o.fx[q] - o.fx[0], o.fy[q] - o.fy[0], o.fz[q] - o.fz[0]};
}

void expectnear(point got, point want, double tol, const std::string& what)
{
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k], tol) << what << " coordinate " << k;
}

// Places the traffic for a time value.
void place(std::vector<objrec>& o, int& count, double time)
{
    trafpath(o, count, 0, TRAF_PLACE, time);
}

// ---- Build ----------------------------------------------------------------------

TEST_F(Build, CarsTakeTheirTypesByIndex)
{
    count = 40;
    o = scene(count);
    o[20] = piece(roadtype, 0, 0, 0);
    trafpath(o, count, 4, TRAF_BUILD, 0, path);
    ASSERT_EQ(count, 48);
    ASSERT_EQ(o.size(), 49u);
    const int types[8] = {26, 26, 27, 28, 26, 27, 28, 26};
    auto radius = [](int type) {
        return type == 26 ? std::sqrt(21.0f) : type == 27 ? std::sqrt(12.0f) : 3.0f;
    };
    for (int i = 41; i <= 48; i++) {
        const objrec& car = o[i];
        ASSERT_EQ(car.type, types[i - 41]) << i;
        EXPECT_FLOAT_EQ(car.radius, radius(car.type)) << i;
        EXPECT_EQ(car.kind, KIND_OBSTACLE) << i;
        EXPECT_EQ(car.link, 0) << i;
        EXPECT_EQ(car.nfaces, 1) << i;
        ASSERT_EQ(car.nref, refglob[car.type].nref) << i;
        for (int k = 1; k <= car.nref; k++)
            EXPECT_EQ(car.z[k], refglob[car.type].z[k]) << i;
        expectnear(origin(car), {0, 0, 0}, 0, "unplaced");
        expectnear(axis(car, 1), {1, 0, 0}, 0, "unplaced");
        expectnear(axis(car, 3), {0, 0, 1}, 0, "unplaced");
    }
    EXPECT_FLOAT_EQ(o[41].xmax, 1.8f);  // the box is eval_obj's

    trafpath(o, count, 4, TRAF_BUILD, 0, path);
    EXPECT_EQ(count, 48) << "a second build adds nothing";
}

// The knots of the bent road, met by the car of each lane at h = 10 j.
TEST_F(Build, KnotsFollowTheRoadAndItsReversedPiece)
{
    build(bent, 1);
    ASSERT_EQ(count, 11);
    // Knots (0, 0, -15), (0, 0, 0), (0, 0, 10), (0, -10, 10), (0, -20, 10),
    // (0, -35, 10), with the sides of pieces 1, 1, 2 (reversed: +z), 3, 3, 3.
    const point lane1[6] = {{0, 1.25, -15},  {0, 1.25, 0},    {0, 0, 11.25},
                            {0, -10, 11.25}, {0, -20, 11.25}, {0, -35, 11.25}};
    const point lane2[6] = {{0, -35, 8.75}, {0, -20, 8.75}, {0, -10, 8.75},
                            {0, 0, 8.75},   {0, -1.25, 0},  {0, -1.25, -15}};
    const double totdist = 50;
    const double base = totdist * ((1 - 0.8) + 0.8 * std::cos(1.0)) / 2;
    for (int j = 0; j <= 5; j++) {
        // Just inside the lane, so that the last knot does not wrap to the first.
        const double inside = j < 5 ? 1e-9 : -1e-9;
        place(o, count, 10 * j - base + inside);
        expectnear(origin(o[10]), lane1[j], 1e-7, "lane 1 knot " + std::to_string(j));
        expectnear(origin(o[11]), lane2[j], 1e-7, "lane 2 knot " + std::to_string(j));
    }
}

// ---- Placement ------------------------------------------------------------------

TEST_F(Place, StraightLanesGiveUnturnedCarsOnTheRight)
{
    build(straight, 3);
    ASSERT_EQ(count, 11);
    place(o, count, 0);
    // Cars at h = 0.158, 0.217, 0.352 of totdist 30 on the natural spline
    // through z = -10, 5, 15, 30 (second derivatives 0, -0.1, 0.1, 0);
    // lane 2 runs it backward.
    const double z1[3] = {-7.274674821921196, -4.619835899693147, 0.6382888637486079};
    const double z2[3] = {17.274674821921195, 14.619835899693143, 9.361711136251392};
    for (int j = 0; j < 3; j++) {
        const objrec& car1 = o[6 + j];
        const objrec& car2 = o[9 + j];
        expectnear(origin(car1), {0, 1.25, z1[j] + 5}, 1e-12, "lane 1 car");
        expectnear(origin(car2), {0, -1.25, z2[j] + 5}, 1e-12, "lane 2 car");
        expectnear({car1.xcen, car1.ycen, car1.zcen}, origin(car1), 0, "centre");
        expectnear(axis(car1, 1), {1, 0, 0}, 0, "lane 1 up");
        expectnear(axis(car1, 2), {0, 1, 0}, 0, "lane 1 right");
        expectnear(axis(car1, 3), {0, 0, 1}, 0, "lane 1 forward");
        expectnear(axis(car2, 1), {1, 0, 0}, 0, "lane 2 up");
        expectnear(axis(car2, 2), {0, -1, 0}, 0, "lane 2 right");
        expectnear(axis(car2, 3), {0, 0, -1}, 0, "lane 2 forward");
    }
    EXPECT_EQ(o[6].x[1], 1) << "reference vertices stay";
    EXPECT_FLOAT_EQ(o[6].radius, std::sqrt(21.0f));
}

TEST_F(Place, RepeatsWithPeriodTotdistBothWays)
{
    build(straight, 3);
    // A negative time value drives the lanes backward by a true modulo.
    const double times[][2] = {{0, 30}, {7.5, 67.5}, {-7.5, 22.5}, {-100, 20}, {-30, 0}};
    for (const auto& tm : times) {
        place(o, count, tm[0]);
        const std::vector<objrec> first = o;
        place(o, count, tm[1]);
        for (int i = 6; i <= count; i++) {
            const std::string what = "car " + std::to_string(i) + " at " + std::to_string(tm[0]);
            expectnear(origin(o[i]), origin(first[i]), 1e-9, what);
            for (int q = 1; q <= 3; q++)
                expectnear(axis(o[i], q), axis(first[i], q), 1e-9, what + " axis");
        }
    }
    // The wrap may round a lane parameter just below 0 up to totdist: the
    // car stands at the end of its lane, read from the last interval.
    const double base = 30 * ((1 - 0.8) + 0.8 * std::cos(1.0)) / 4;
    place(o, count, -std::nextafter(base, 100));
    expectnear(origin(o[6]), {0, 1.25, 30}, 1e-9, "lane 1 end");
    expectnear(origin(o[9]), {0, -1.25, -10}, 1e-9, "lane 2 end");
}

// Every car's frame is a right-handed unit frame, forward along its path,
// right square to the road's up axis.
TEST_F(Place, CarsPointAlongTheirLanes)
{
    build(bent, 2);
    auto dot = [](point u, point v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    for (double time : {0.0, 6.0, 13.7, 21.0, 38.2}) {
        const double step = 1e-5;
        place(o, count, time + step);
        const std::vector<objrec> ahead = o;
        place(o, count, time);
        for (int i = 10; i <= 13; i++) {
            const std::string what = "car " + std::to_string(i) + " at " + std::to_string(time);
            const point e1 = axis(o[i], 1), e2 = axis(o[i], 2), e3 = axis(o[i], 3);
            point move = origin(ahead[i]);
            for (int k = 0; k < 3; k++)
                move[k] -= origin(o[i])[k];
            const double len = std::sqrt(dot(move, move));
            ASSERT_GT(len, 0) << what;
            EXPECT_NEAR(dot(move, e3) / len, 1, 1e-6) << what;
            EXPECT_NEAR(dot(e1, e1), 1, 1e-12) << what;
            EXPECT_NEAR(dot(e2, e2), 1, 1e-12) << what;
            EXPECT_NEAR(dot(e3, e3), 1, 1e-12) << what;
            EXPECT_NEAR(dot(e1, e2), 0, 1e-12) << what;
            EXPECT_NEAR(dot(e2, e3), 0, 1e-12) << what;
            EXPECT_NEAR(e2[0], 0, 1e-12) << what << ": leans";
            const point cross = {e2[1] * e3[2] - e2[2] * e3[1], e2[2] * e3[0] - e2[0] * e3[2],
                                 e2[0] * e3[1] - e2[1] * e3[0]};
            expectnear(cross, e1, 1e-12, what + " up = right x forward");
        }
    }
}

// The lanes live in the first road piece's frame: moving and turning the
// whole world carries the next placement along.
TEST_F(Place, CarsMoveWithTheWorld)
{
    build(bent, 2);
    place(o, count, 13.7);
    std::vector<objrec> want = o;
    auto move = [](objrec& ob) {
        rotab(ob, 1, 2, 3, 4, -1, 2, 0.7);
        translat(ob, 5, -3, 2);
        rotatx(ob, 0, 0, 0.3);
    };
    for (int i = 1; i <= count; i++) {
        move(o[i]);
        move(want[i]);
    }
    place(o, count, 13.7);
    for (int i = 10; i <= 13; i++) {
        for (int q = 0; q <= 3; q++) {
            const std::string what =
                "car " + std::to_string(i) + " frame point " + std::to_string(q);
            expectnear({o[i].fx[q], o[i].fy[q], o[i].fz[q]},
                       {want[i].fx[q], want[i].fy[q], want[i].fz[q]}, 1e-9, what);
        }
        expectnear({o[i].xcen, o[i].ycen, o[i].zcen}, origin(want[i]), 1e-9, "centre");
    }
}

// A lane straight up the road frame's up axis has no right axis across it:
// the car keeps the road's right and stands on its tail.
TEST_F(Place, LaneAlongTheUpAxisKeepsASoundFrame)
{
    count = 5;
    o = scene(count);
    o[4] = piece(lifttype, 0, 0, 0);
    o[5] = object(lifttype, KIND_ROAD);
    translat(o[5], 10, 0, 0);
    trafpath(o, count, 1, TRAF_BUILD, 0, path);
    place(o, count, 0);
    expectnear(axis(o[6], 3), {1, 0, 0}, 0, "lane 1 forward");
    expectnear(axis(o[6], 2), {0, 1, 0}, 0, "lane 1 right");
    expectnear(axis(o[6], 1), {0, 0, -1}, 0, "lane 1 up");
    expectnear(axis(o[7], 3), {-1, 0, 0}, 0, "lane 2 forward");
    expectnear(axis(o[7], 2), {0, 1, 0}, 0, "lane 2 right");
    expectnear(axis(o[7], 1), {0, 0, 1}, 0, "lane 2 up");
    EXPECT_EQ(o[6].fy[0], 1.25);
    EXPECT_EQ(o[7].fy[0], -1.25);
}

// A road piece of no length gives lanes that stand still: the cars take
// the road frame unturned.
TEST_F(Place, ZeroTangentGivesTheRoadFrame)
{
    count = 4;
    o = scene(count);
    o[4] = piece(pointtype, 0, 0, 5);
    trafpath(o, count, 1, TRAF_BUILD, 0, path);
    place(o, count, 4);
    expectnear(origin(o[5]), {0, 1.25, 5}, 0, "lane 1");
    expectnear(origin(o[6]), {0, -1.25, 5}, 0, "lane 2");
    for (int i = 5; i <= 6; i++) {
        expectnear(axis(o[i], 1), {1, 0, 0}, 0, "up");
        expectnear(axis(o[i], 2), {0, 1, 0}, 0, "right");
        expectnear(axis(o[i], 3), {0, 0, 1}, 0, "forward");
    }
}

TEST_F(Place, NothingBeforeTheBuildOrAfterTheRelease)
{
    o = straight(count);
    place(o, count, 0);  // not built yet: no lanes
    trafpath(o, count, 1, TRAF_BUILD, 0, path);
    place(o, count, 0);
    trafpath(o, count, 0, TRAF_RELEASE, 0);
    const std::vector<objrec> before = o;
    place(o, count, 5);
    EXPECT_EQ(std::memcmp(&o[6], &before[6], 2 * sizeof(objrec)), 0);
}

// The release leaves the traffic as a fresh process finds it: a second
// start-up in the same process gets its cars and its lanes again, and the
// cars stand where the first start-up's stood.
TEST_F(Build, ABuildAfterTheReleaseBuildsAgain)
{
    build(straight, 2);
    ASSERT_EQ(count, 9);
    place(o, count, 7.5);
    const std::vector<objrec> first = o;
    release();

    build(straight, 2);
    ASSERT_EQ(count, 9) << "the second build appended no cars";
    place(o, count, 7.5);
    EXPECT_EQ(std::memcmp(&o[6], &first[6], 4 * sizeof(objrec)), 0);
}

// ---- Lanes ---------------------------------------------------------------------

// The lanes follow the first run of road pieces, two intervals longer than
// the run; a track without road pieces has none.
TEST_F(Lanes, FitTheFirstRunOfRoadPieces)
{
    struct runcase {
        const char* name;
        std::vector<objrec> objects;
        int count;
        int first, pieces;
    };
    int straightcount, bentcount;
    std::vector<objrec> one = straight(straightcount), three = bent(bentcount);
    const runcase cases[] = {
        {"straight", one, straightcount, 5, 1},
        {"bent, object 9 in a second run", three, bentcount, 5, 3},
        {"no road", scene(6), 6, 0, 0},
    };
    for (const runcase& c : cases) {
        SCOPED_TRACE(c.name);
        const roadrun run = firstrun(c.objects, c.count);
        EXPECT_EQ(run.first, c.first);
        EXPECT_EQ(run.n, c.pieces);
        const lanerec lanes = fitlanes(c.objects, c.count);
        EXPECT_EQ(lanes.fl1, c.first);
        EXPECT_EQ(lanes.n, c.pieces == 0 ? 0 : c.pieces + 2);
        EXPECT_EQ(lanes.totdist, c.pieces == 0 ? 0 : knotstep * (c.pieces + 2));
    }
}

// What the lanes give is what the cars drive on: a car's origin is the
// lane point at its parameter carried into camera space, to the bit, and
// its forward axis the tangent's direction; the parameter comes into range
// as the car's does.
TEST_F(Place, CarsStandOnTheLanePoints)
{
    build(bent, 2);
    const lanerec lanes = fitlanes(o, count);
    ASSERT_EQ(lanes.totdist, 50);
    // The world turned and moved after the fit: the lanes go with the first
    // road piece.
    for (int i = 1; i <= count; i++) {
        rotatx(o[i], 0, 0, 0.4);
        translat(o[i], 1, -2, 3);
    }
    for (const double time : {0.0, 13.7, 61.0, -38.2}) {
        place(o, count, time);
        const roadframe road = roadframeof(o[lanes.fl1]);
        for (int lane = 1; lane <= 2; lane++)
            for (int j = 1; j <= 2; j++) {
                const std::string what = "lane " + std::to_string(lane) + " car " +
                                         std::to_string(j) + " at " + std::to_string(time);
                const objrec& car = o[count - (3 - lane) * 2 + j];
                const double h = 50 * ((j - 0.8) + 0.8 * std::cos(j)) / 3 + time;
                const lanepoint at = laneat(lanes, lane, h);
                EXPECT_GE(at.h, 0) << what;
                EXPECT_LT(at.h, 50) << what;
                EXPECT_NEAR(at.h, h - 50 * std::floor(h / 50), 1e-12) << what;
                const campoint p = carry(road, road.o, at.P);
                EXPECT_EQ(car.fx[0], p[0]) << what;
                EXPECT_EQ(car.fy[0], p[1]) << what;
                EXPECT_EQ(car.fz[0], p[2]) << what;
                const double len =
                    std::sqrt(at.T[1] * at.T[1] + at.T[2] * at.T[2] + at.T[3] * at.T[3]);
                const campoint t = carry(road, {0, 0, 0}, at.T);
                expectnear(axis(car, 3), {t[0] / len, t[1] / len, t[2] / len}, 1e-12,
                           what + " forward");
            }
    }
}

// ---- Tracks the traffic cannot use -----------------------------------------------------

TEST_F(Refuse, TrafficTheTrackCannotCarry)
{
    struct refusal {
        const char* name;
        int types;  // type count of the tables
        bool road;  // object 4 is a road piece
        int ntraffic;
        int nofaces;  // a car type left without faces, or 0
        const char* message;
    };
    const refusal cases[] = {
        {"no road", alltypes, false, 2, 0, "Error: 'tracks/test' - traffic needs a road piece\r\n"},
        {"no type 28", 27, true, 1, 0,
         "Error: 'tracks/test' - traffic needs object types 26, 27 and 28\r\n"},
        {"type 27 without faces", alltypes, true, 1, 27,
         "Error: 'tracks/test' - traffic car type 27 has no faces\r\n"},
        {"count overflows", alltypes, true, INT_MAX / 2, 0,
         "Error: 'tracks/test' - traffic count 1073741823 is out of range\r\n"},
        {"negative count", alltypes, true, -1, 0,
         "Error: 'tracks/test' - traffic count -1 is out of range\r\n"},
    };
    for (const refusal& rc : cases) {
        SCOPED_TRACE(rc.name);
        settypes(rc.types);
        if (rc.nofaces) {
            refglob[rc.nofaces].nfaces = 0;
            fceglob[rc.nofaces].resize(1);
        }
        count = 4;
        o = scene(count);
        if (rc.road)
            o[4] = piece(roadtype, 0, 0, 0);
        EXPECT_EQ(failureof([&] { trafpath(o, count, rc.ntraffic, TRAF_BUILD, 0, path); }),
                  rc.message);
        EXPECT_EQ(count, 4);
        EXPECT_EQ(o.size(), 5u);
    }
}

// Without traffic the track needs neither a road nor the car types; a run
// may reach the last object of the array.
TEST_F(Refuse, NoTrafficNeedsNothing)
{
    for (const bool road : {false, true}) {
        SCOPED_TRACE(road ? "a road piece last" : "no road piece");
        release();
        settypes(20);
        count = 4;
        o = scene(count);
        if (road)
            o[4] = piece(roadtype, 0, 0, 0);
        const std::vector<objrec> before = o;
        trafpath(o, count, 0, TRAF_BUILD, 0, path);
        place(o, count, 0);
        EXPECT_EQ(count, 4);
        ASSERT_EQ(o.size(), 5u);
        EXPECT_EQ(std::memcmp(&o[1], &before[1], 4 * sizeof(objrec)), 0);
    }
}

}  // namespace
