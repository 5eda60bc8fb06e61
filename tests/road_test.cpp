#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "files/files.h"
#include "road/road.h"

namespace {

constexpr double pi = std::numbers::pi;

// Arc centres (local y) and heading changes of the curved types 5 to 8.
struct curvetype {
    int type;
    double centre;
    double turn;  // rotatx angle that heads a following piece along the arc's end
};
constexpr curvetype curves[] = {
    {5, -25.465, pi / 4}, {6, -12.732, pi / 2}, {7, 25.465, -pi / 4}, {8, 12.732, -pi / 2}};

// The curve's centre line at heading change a: (y, z) = (c, 0) - c (cos a, sin a),
// moved s to the right of the road (along (cos a, sin a), the turned +y).
void arcpoint(double centre, double a, double s, double& y, double& z)
{
    y = centre + (s - centre) * std::cos(a);
    z = (s - centre) * std::sin(a);
}

// Type tables for the tests: flat straight pieces (4, 10 to 15, 29), a ramp
// rising 2 over 10 (9), the four curves ending at their arc's end; scenery
// (2) and the teleporter (21) have no reference points.
class RoadContact : public ::testing::Test {
protected:
    void SetUp() override
    {
        refglob.assign(30, refrec{});
        for (const int type : {4, 10, 11, 12, 13, 14, 15, 29})
            setref(type, 0, 0, 10);
        setref(9, 2, 0, 10);
        for (const curvetype& c : curves) {
            double y, z;
            arcpoint(c.centre, c.turn, 0, y, z);
            setref(c.type, 0, y, z);
        }
    }
    void TearDown() override { freetypes(); }

    static void setref(int type, double x, double y, double z)
    {
        refrec& r = refglob[type];
        r.nref = 1;
        r.x[1] = x, r.y[1] = y, r.z[1] = z;
    }
};

// An object of a type in its unplaced frame, with its type's reference
// points and a box of +-1 on every axis.
objrec make(int type, int kind)
{
    objrec o{};
    o.type = type;
    o.kind = kind;
    const refrec& r = refglob[type];
    o.nref = r.nref;
    for (int i = 1; i <= r.nref; i++)
        o.x[i] = r.x[i], o.y[i] = r.y[i], o.z[i] = r.z[i];
    o.fx[1] = o.fy[2] = o.fz[3] = 1;
    o.xmin = o.ymin = o.zmin = -1;
    o.xmax = o.ymax = o.zmax = 1;
    return o;
}

// The object placed so that the viewer stands at its local (lx, ly, lz),
// then turned about the viewer's vertical by `heading`.
objrec placed(int type, int kind, double lx, double ly, double lz, double heading = 0)
{
    objrec o = make(type, kind);
    translat(o, -lx, -ly, -lz);
    rotatx(o, 0, 0, heading);
    return o;
}

// The viewer's position in the object's own coordinates, in double.
struct local {
    double x, y, z;
};
local localof(const objrec& o)
{
    double l[3];
    for (int k = 1; k <= 3; k++)
        l[k - 1] = -o.fx[0] * (o.fx[k] - o.fx[0]) - o.fy[0] * (o.fy[k] - o.fy[0]) -
                   o.fz[0] * (o.fz[k] - o.fz[0]);
    return {l[0], l[1], l[2]};
}

// Frame and centre exactly where they were.
bool samepose(const objrec& a, const objrec& b)
{
    for (int k = 0; k < 4; k++)
        if (a.fx[k] != b.fx[k] || a.fy[k] != b.fy[k] || a.fz[k] != b.fz[k])
            return false;
    return a.xcen == b.xcen && a.ycen == b.ycen && a.zcen == b.zcen;
}

// The six outputs start at this value, to show which ones were written.
constexpr float unset = 7.0f;

struct answer {
    int status;
    float dx = unset, dy = unset, dz = unset, pitch = unset, roll = unset, slope = unset;
    bool written() const
    {
        return dx != unset || dy != unset || dz != unset || pitch != unset || roll != unset ||
               slope != unset;
    }
};

bool sameanswer(const answer& a, const answer& b)
{
    return a.status == b.status && std::memcmp(&a.dx, &b.dx, 6 * sizeof(float)) == 0;
}

// roadcheck over objects 1..n of a scene whose element 0 is unused. It
// runs twice, over every object and over the list of the road pieces and
// obstacles that the frame loop hands it, and both must give the same
// answer and leave the same scene (a teleport moves it).
answer check(std::vector<objrec>& scene, float dt = 1)
{
    const int count = static_cast<int>(scene.size()) - 1;
    std::vector<int> solid;
    for (int i = 1; i <= count; i++)
        if (scene[i].kind == KIND_ROAD || scene[i].kind == KIND_OBSTACLE)
            solid.push_back(i);
    std::vector<objrec> listed = scene;
    answer a, b;
    a.status = roadcheck(scene, count, a.dx, a.dy, a.dz, a.pitch, dt, a.roll, a.slope);
    b.status =
        roadcheck(listed, count, b.dx, b.dy, b.dz, b.pitch, dt, b.roll, b.slope, nullptr, &solid);
    EXPECT_TRUE(sameanswer(a, b)) << "over the list of road pieces and obstacles";
    EXPECT_EQ(std::memcmp(scene.data(), listed.data(), scene.size() * sizeof(objrec)), 0)
        << "over the list of road pieces and obstacles";
    return a;
}

std::vector<objrec> sceneof(std::initializer_list<objrec> objects)
{
    std::vector<objrec> s(1);  // [0] unused
    s.insert(s.end(), objects);
    return s;
}

// The correction as the frame loop applies it.
void correct(const answer& a, std::vector<objrec>& scene)
{
    for (size_t i = 1; i < scene.size(); i++) {
        translat(scene[i], a.dx, a.dy, a.dz);
        rotatz(scene[i], 0, 0, a.roll);
        rotaty(scene[i], 0, 0, a.pitch);
    }
}

// ---- Straight pieces ---------------------------------------------------------

struct straightcase {
    double ly, lz;
    int status;
    bool found;  // the piece holds the viewer
    float push;  // dy, the push-back toward the 4.3 line
};

TEST_F(RoadContact, StraightZonesBordersAndPushBack)
{
    const straightcase cases[] = {
        {0, 5, ROAD_ON, true, 0},
        {2.99, 5, ROAD_ON, true, 0},
        {3, 5, ROAD_SHOULDER, true, 0},
        {-3, 5, ROAD_SHOULDER, true, 0},
        {4.29, 5, ROAD_SHOULDER, true, 0},
        {4.3, 5, ROAD_OFF, true, 0},  // 4.3f lies above 4.3: off, a push of under 1e-6
        {-4.3, 5, ROAD_OFF, true, 0},
        {4.4, 5, ROAD_OFF, true, 0.1f},
        {-4.4, 5, ROAD_OFF, true, -0.1f},
        {8, 5, ROAD_OFF, true, 3.7f},
        {-10.99, 5, ROAD_OFF, true, -6.69f},
        {11, 5, ROAD_OFF, false, 0},
        {-11, 5, ROAD_OFF, false, 0},
        {0, -0.009, ROAD_ON, true, 0},
        {0, -0.011, ROAD_OFF, false, 0},
        {0, 10.009, ROAD_ON, true, 0},
        {0, 10.011, ROAD_OFF, false, 0},
    };
    for (const straightcase& c : cases) {
        SCOPED_TRACE(testing::Message() << "ly " << c.ly << " lz " << c.lz);
        auto scene = sceneof({placed(4, KIND_ROAD, 1.2, c.ly, c.lz)});
        const answer a = check(scene);
        EXPECT_EQ(a.status, c.status);
        ASSERT_EQ(a.written(), c.found);
        if (!c.found)
            continue;
        EXPECT_NEAR(a.dx, 0, 1e-6);
        EXPECT_NEAR(a.dy, c.push, 1e-5);
        EXPECT_NEAR(a.dz, 0, 1e-6);
        EXPECT_EQ(a.roll, 0);
        EXPECT_EQ(a.pitch, 0);
        EXPECT_EQ(a.slope, 0);
    }
}

TEST_F(RoadContact, PushBackOnATurnedStraightPieceEndsOnTheLine)
{
    for (const double ly : {5.0, -7.5}) {
        auto scene = sceneof({placed(4, KIND_ROAD, 1.2, ly, 4, 0.7)});
        const answer a = check(scene);
        EXPECT_EQ(a.status, ROAD_OFF);
        const double p = (ly > 0 ? 4.3 : -4.3) - ly;
        EXPECT_NEAR(a.dy, -p * std::cos(0.7), 1e-5);
        EXPECT_NEAR(a.dz, -p * std::sin(0.7), 1e-5);
        correct(a, scene);
        const local l = localof(scene[1]);
        EXPECT_NEAR(l.x, 1.2, 1e-5);
        EXPECT_NEAR(l.y, ly > 0 ? 4.3 : -4.3, 1e-5);
        EXPECT_NEAR(l.z, 4, 1e-5);
    }
}

TEST_F(RoadContact, HeightOverARampAndSettlingOntoIt)
{
    // Viewer 0.2 too low over a ramp whose surface is 1.0 high at lz = 5.
    auto scene = sceneof({placed(9, KIND_ROAD, 2.0, 0, 5)});
    answer a = check(scene);
    EXPECT_EQ(a.status, ROAD_ON);
    EXPECT_NEAR(a.dx, -0.2, 1e-6);  // the world moves down by h = 0.2
    EXPECT_EQ(a.roll, 0);
    EXPECT_NEAR(a.pitch, std::atan(-0.2), 1e-6);  // normal (10, 0, -2)
    EXPECT_EQ(a.slope, 0);                        // the base is still level

    // Applied, the correction stands the viewer 1.2 above the surface with
    // the normal on its vertical; gravity then pulls back down the ramp.
    correct(a, scene);
    const local l = localof(scene[1]);
    EXPECT_NEAR(l.x, 2.2, 1e-6);
    EXPECT_NEAR(l.z, 5, 1e-6);
    a = check(scene);
    EXPECT_NEAR(a.dx, 0, 1e-6);
    EXPECT_NEAR(a.roll, 0, 1e-6);
    EXPECT_NEAR(a.pitch, 0, 1e-6);
    EXPECT_NEAR(a.slope, -10 * 0.2 / std::sqrt(1.04), 1e-5);
}

struct ratecase {
    float roll, pitch, dt;
    float wantroll, wantpitch;
};

TEST_F(RoadContact, RateLimitKeepsTheRatio)
{
    const ratecase cases[] = {
        {0.3f, -0.1f, 0.5f, 0.2f, -0.1f * (0.2f / 0.3f)},
        {-0.1f, 0.3f, 0.5f, -0.1f * (0.2f / 0.3f), 0.2f},
        {0.3f, -0.1f, 1.0f, 0.3f, -0.1f},  // under the limit of 0.4
        {0.3f, -0.1f, 0.0f, 0.0f, 0.0f},   // the first frame turns nothing
    };
    for (const ratecase& c : cases) {
        SCOPED_TRACE(testing::Message() << "roll " << c.roll << " pitch " << c.pitch);
        // A flat piece tilted so that its normal needs exactly these turns.
        objrec o = placed(4, KIND_ROAD, 1.2, 0, 5);
        rotaty(o, 0, 0, -c.pitch);
        rotatz(o, 0, 0, -c.roll);
        auto scene = sceneof({o});
        const answer a = check(scene, c.dt);
        EXPECT_EQ(a.status, ROAD_ON);
        EXPECT_NEAR(a.roll, c.wantroll, 1e-6);
        EXPECT_NEAR(a.pitch, c.wantpitch, 1e-6);
    }
}

TEST_F(RoadContact, RoadAboveAnotherTheNearSurfaceWins)
{
    const objrec lower = placed(4, KIND_ROAD, 6.2, 0, 5);  // h = -5
    const objrec upper = placed(4, KIND_ROAD, 1.0, 0, 5);  // h = 0.2
    for (auto scene : {sceneof({lower, upper}), sceneof({upper, lower})}) {
        const answer a = check(scene);
        EXPECT_EQ(a.status, ROAD_ON);
        EXPECT_NEAR(a.dx, -0.2, 1e-6);
    }
    // Alone, the lower road's correction drops the viewer onto it at once.
    auto alone = sceneof({lower});
    EXPECT_NEAR(check(alone).dx, 5, 1e-6);

    // A straight piece that does not settle is overwritten by a curve that does.
    auto mixed = sceneof({placed(6, KIND_ROAD, 1.0, 0, 1), lower});
    EXPECT_NEAR(check(mixed).dx, -0.2, 1e-6);
}

TEST_F(RoadContact, WhatTheRoadPassesLookAt)
{
    struct piece {
        objrec o;
        bool found;
    };
    objrec scenery = placed(4, KIND_ROAD, 1.2, 0, 5);
    scenery.kind = KIND_SCENERY;
    const piece cases[] = {
        {placed(4, KIND_ROAD, 29.5, 0, 5), true},  // origin 29.5 below: h = -28.3
        {placed(4, KIND_ROAD, 30.2, 0, 5), false},
        {placed(2, KIND_ROAD, 1.2, 0, 5), false},  // not a road type
        {scenery, false},
        {placed(29, KIND_ROAD, 1.2, 0, 5), true},
        {placed(15, KIND_ROAD, 1.2, 0, 5), true},
    };
    for (const piece& c : cases) {
        auto scene = sceneof({c.o});
        const answer a = check(scene);
        EXPECT_EQ(a.written(), c.found) << "type " << c.o.type << " kind " << c.o.kind;
        EXPECT_EQ(a.status, c.found ? ROAD_ON : ROAD_OFF);
    }
    auto deep = sceneof({cases[0].o});
    EXPECT_NEAR(check(deep).dx, 28.3, 1e-5);
}

// ---- Obstacles ---------------------------------------------------------------

TEST_F(RoadContact, ObstacleHitLiftsAndStops)
{
    const objrec road = placed(4, KIND_ROAD, 1.2, 0, 5);
    const objrec block = placed(2, KIND_OBSTACLE, 0, 0, 0);

    // h = 1.0 settles on `low`; lifted to 1.6 it does not, and a later piece wins.
    const objrec low = placed(4, KIND_ROAD, 0.2, 0, 5);
    const objrec later = placed(4, KIND_ROAD, 0.9, 0, 5);
    struct hitcase {
        const char* name;
        std::vector<objrec> scene;
        int status;
        double dx;
    };
    const hitcase cases[] = {
        {"a block", sceneof({block, road}), ROAD_OFF, -0.6},
        {"two blocks lift once", sceneof({block, block, road}), ROAD_OFF, -0.6},
        {"no block", sceneof({low, later}), ROAD_ON, -1.0},
        {"lifted off the only piece", sceneof({block, low}), ROAD_OFF, -1.6},
        {"lifted onto a later piece", sceneof({block, low, later}), ROAD_OFF, -0.9},
    };
    for (const hitcase& c : cases) {
        std::vector<objrec> scene = c.scene;
        const answer a = check(scene);
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_NEAR(a.dx, c.dx, 1e-6) << c.name;
    }
}

TEST_F(RoadContact, ObstacleBoxIsStrictAndNearOnly)
{
    struct boxcase {
        double lx, ly, lz;
        bool hit;
    };
    const boxcase cases[] = {
        {0, 0, 0, true},   {0.99, -0.99, 0.99, true}, {1, 0, 0, false},
        {0, -1, 0, false}, {0, 0, 1, false},          {-1, 0, 0, false},
    };
    const objrec road = placed(4, KIND_ROAD, 1.2, 0, 5);
    for (const boxcase& c : cases) {
        auto scene = sceneof({placed(2, KIND_OBSTACLE, c.lx, c.ly, c.lz), road});
        const answer a = check(scene);
        EXPECT_EQ(a.status, c.hit ? ROAD_OFF : ROAD_ON) << c.lx << " " << c.ly << " " << c.lz;
        EXPECT_NEAR(a.dx, c.hit ? -0.6f : 0.0f, 1e-6);
    }

    // A box reaching far from its origin counts only while the origin is
    // within 15 of the viewer on every axis.
    for (const double lz : {14.9, 15.0}) {
        objrec big = placed(2, KIND_OBSTACLE, 0, 0, lz);
        big.zmin = -100;
        big.zmax = 100;
        auto scene = sceneof({big, road});
        EXPECT_EQ(check(scene).status, lz < 15 ? ROAD_OFF : ROAD_ON) << lz;
    }
}

// ---- Curved pieces -----------------------------------------------------------

// The viewer at distance d from the arc centre of `type`, at heading change a.
objrec oncurve(int type, double a, double d, double lx = 1.2)
{
    const curvetype& c = curves[type - 5];
    double y, z;
    arcpoint(c.centre, a, c.centre < 0 ? d + c.centre : c.centre - d, y, z);
    return placed(type, KIND_ROAD, lx, y, z);
}

TEST_F(RoadContact, CurvedZonesAndPushBackAlongTheRadius)
{
    struct curvecase {
        double q;  // signed distance from the arc, positive outward
        int status;
    };
    const curvecase cases[] = {{0, ROAD_ON},         {2.9, ROAD_ON},   {-3.1, ROAD_SHOULDER},
                               {4.2, ROAD_SHOULDER}, {-4.4, ROAD_OFF}, {5, ROAD_OFF},
                               {-9, ROAD_OFF},       {12, ROAD_OFF}};
    for (const curvetype& t : curves)
        for (const curvecase& c : cases) {
            const double radius = std::fabs(t.centre);
            SCOPED_TRACE(testing::Message() << "type " << t.type << " q " << c.q);
            const double a = t.turn / 3;
            auto scene = sceneof({oncurve(t.type, a, radius + c.q)});
            const answer ans = check(scene);
            EXPECT_EQ(ans.status, c.status);
            EXPECT_NEAR(ans.dx, 0, 1e-6);
            EXPECT_EQ(ans.roll, 0);
            EXPECT_EQ(ans.pitch, 0);
            // Off the road the viewer is moved along its radius to the 4.3 line.
            correct(ans, scene);
            const double want = c.status == ROAD_OFF ? (c.q < 0 ? -4.3 : 4.3) : c.q;
            const objrec expect = oncurve(t.type, a, radius + want);
            const local l = localof(scene[1]), e = localof(expect);
            EXPECT_NEAR(l.y, e.y, 1e-4);
            EXPECT_NEAR(l.z, e.z, 1e-4);
        }
}

TEST_F(RoadContact, CurveWorkedExample)
{
    // Type 6 at ly = -5, lz = 0: 7.732 from the centre, q = -5, moved 0.7 outward.
    auto scene = sceneof({placed(6, KIND_ROAD, 1.2, -5, 0)});
    const answer a = check(scene);
    EXPECT_EQ(a.status, ROAD_OFF);
    EXPECT_NEAR(a.dy, -0.7, 1e-5);
    EXPECT_NEAR(a.dz, 0, 1e-6);
}

TEST_F(RoadContact, ArcCentreIsPushedAlongTheStartRadius)
{
    for (const int type : {6, 8}) {
        const double centre = curves[type - 5].centre;
        auto scene = sceneof({placed(type, KIND_ROAD, 1.2, centre, 0)});
        const answer a = check(scene);
        EXPECT_EQ(a.status, ROAD_OFF);
        ASSERT_TRUE(std::isfinite(a.dy) && std::isfinite(a.dz));
        correct(a, scene);
        const local l = localof(scene[1]);
        EXPECT_NEAR(l.y, centre < 0 ? -4.3 : 4.3, 1e-5) << type;
        EXPECT_NEAR(l.z, 0, 1e-6) << type;
    }
}

TEST_F(RoadContact, CurvedContactArea)
{
    struct areacase {
        int type;
        double ly, lz;
        bool found;
    };
    // Type 6: centre (-12.732, 0), end (-12.732, 12.732); type 5: centre
    // (-25.465, 0), end radius at 45 degrees.
    const double c45 = std::cos(pi / 4), r6 = 12.732;
    const areacase cases[] = {
        {6, 0, -0.009, true},
        {6, 0, -0.011, false},
        {6, -r6 - 0.009, 10, true},  // past the end radius by less than the margin
        {6, -r6 - 0.011, 10, false},
        {6, -r6 + 27.6 * c45, 27.6 * c45, true},                             // q = 14.87
        {6, -r6 + 27.9 * c45, 27.9 * c45, false},                            // q = 15.17
        {6, -r6, 0, true},                                                   // the arc centre
        {5, -25.465 + 15.5 * std::cos(0.76), 15.5 * std::sin(0.76), true},   // ly -14.2
        {5, -25.465 + 14.0 * std::cos(0.76), 14.0 * std::sin(0.76), false},  // ly -15.3
    };
    for (const areacase& c : cases) {
        auto scene = sceneof({placed(c.type, KIND_ROAD, 1.2, c.ly, c.lz)});
        EXPECT_EQ(check(scene).written(), c.found)
            << "type " << c.type << " ly " << c.ly << " lz " << c.lz;
    }
}

TEST_F(RoadContact, CurveEndsAtItsEndPointOnTheCentreLine)
{
    // Along the end's tangent from the end point, the area ends 0.01 beyond
    // it, where the line of slope k through the end point ended it too.
    const double slope[] = {0.4142, 1.0, -0.4142, -1.0};
    for (const curvetype& t : curves) {
        double ey, ez;
        arcpoint(t.centre, t.turn, 0, ey, ez);
        for (const double d : {0.0095, 0.0105}) {
            const double y = ey - d * std::sin(t.turn), z = ez + d * std::cos(t.turn);
            const bool chordline = z < (y - ey) * slope[t.type - 5] + ez + 0.01;
            EXPECT_EQ(chordline, d < 0.01);
            auto scene = sceneof({placed(t.type, KIND_ROAD, 1.2, y, z)});
            EXPECT_EQ(check(scene).written(), d < 0.01) << "type " << t.type << " d " << d;
        }
    }
}

TEST_F(RoadContact, LeavingACurveAlwaysFindsARoadPiece)
{
    // The next straight piece starts at the curve's end point, heading along
    // the arc there. Crossing from the last 2 of the curve to 1 into the
    // straight, at every offset within 4.3, one of them holds the viewer.
    constexpr double step = 0.004;
    for (const curvetype& t : curves) {
        const double radius = std::fabs(t.centre);
        double ey, ez;
        arcpoint(t.centre, t.turn, 0, ey, ez);
        for (double s = -4.29; s < 4.3; s += 0.13) {
            for (double u = -2; u < 1; u += step) {
                double y, z;
                if (u < 0) {
                    // Along the arc: u is arc length back from the end.
                    const double turned = t.turn + (t.turn > 0 ? u : -u) / radius;
                    arcpoint(t.centre, turned, s, y, z);
                } else {
                    y = ey - u * std::sin(t.turn) + s * std::cos(t.turn);
                    z = ez + u * std::cos(t.turn) + s * std::sin(t.turn);
                }
                objrec next = make(4, KIND_ROAD);
                rotatx(next, 0, 0, t.turn);
                translat(next, -1.2, ey - y, ez - z);
                auto scene = sceneof({placed(t.type, KIND_ROAD, 1.2, y, z), next});
                const answer a = check(scene);
                ASSERT_NE(a.status, ROAD_OFF) << "type " << t.type << " s " << s << " u " << u;
            }
        }
    }
}

// ---- Teleporters -------------------------------------------------------------

// An upright teleporter whose geometry starts at local z = 0, so that the
// landing point at local z = -0.3 lies outside its box.
objrec gate(double y, double z, double heading, int kind = KIND_OBSTACLE)
{
    objrec o = make(teleporter, kind);
    o.xmin = -0.2f, o.xmax = 3.8f;
    o.ymin = -2.2f, o.ymax = 2.2f;
    o.zmin = -0.2f, o.zmax = 1.2f;
    rotatx(o, 0, 0, heading);
    translat(o, 0, y, z);
    return o;
}

// The teleporter turned about the viewer so that it stands at the viewer's
// local (1.2, 1.5, 0.5): inside its box.
objrec entered(double heading)
{
    objrec o = gate(0, 0, 0);
    translat(o, -1.2, -1.5, -0.5);
    rotatx(o, 0, 0, heading);
    return o;
}

TEST_F(RoadContact, ThreeTeleportersWhoLeadsWhere)
{
    struct jump {
        int from, to;
    };
    const jump jumps[] = {{3, 9}, {9, 3}, {12, 3}};
    for (const jump& j : jumps) {
        SCOPED_TRACE(testing::Message() << "from " << j.from);
        std::vector<objrec> scene(13);
        for (int i = 1; i <= 12; i++)
            scene[i] = placed(2, KIND_SCENERY, 0, 0, 40 + i);
        scene[3] = gate(60, 30, 0.4);
        scene[9] = gate(-70, 20, -2.0);
        scene[12] = gate(20, -80, 3.0);
        scene[j.from] = entered(1.1);
        const double az[2] = {scene[j.from].fy[3] - scene[j.from].fy[0],
                              scene[j.from].fz[3] - scene[j.from].fz[0]};
        const answer a = check(scene);
        EXPECT_EQ(a.status, ROAD_OFF);
        EXPECT_FALSE(a.written());
        const objrec& b = scene[j.to];
        const local l = localof(b);
        EXPECT_NEAR(l.x, 1.2, 1e-5);
        EXPECT_NEAR(l.y, -1.5, 1e-5);
        EXPECT_NEAR(l.z, -0.3, 1e-5);
        // B's z axis points where A's pointed before, reversed.
        EXPECT_NEAR(b.fy[3] - b.fy[0], -az[0], 1e-5);
        EXPECT_NEAR(b.fz[3] - b.fz[0], -az[1], 1e-5);
        EXPECT_NEAR(b.fx[3] - b.fx[0], 0, 1e-12);
    }
}

TEST_F(RoadContact, TeleportMovesTheWorldButNotTheCockpit)
{
    // The partner is the last object and of another kind: only its type counts.
    const objrec wheel = placed(2, KIND_COCKPIT, 0.5, 0, -1);
    objrec inert = placed(2, -1, 0.5, 0, -1);
    const objrec far = placed(2, KIND_SCENERY, 0, 0, 30);
    auto scene = sceneof({wheel, inert, entered(0.3), far, gate(10, 50, 1.0, KIND_SCENERY)});
    teleport(scene, 5, 3);
    EXPECT_TRUE(samepose(scene[1], wheel));
    EXPECT_TRUE(samepose(scene[2], inert));
    EXPECT_NE(scene[4].fz[0], far.fz[0]);
    const local l = localof(scene[5]);
    EXPECT_NEAR(l.y, -1.5, 1e-5);
    EXPECT_NEAR(l.z, -0.3, 1e-5);
}

TEST_F(RoadContact, TeleporterWithoutPartnerDoesNothing)
{
    const objrec a = entered(0.3);
    const objrec road = placed(4, KIND_ROAD, 1.2, 0, 5);
    auto scene = sceneof({a, road});
    const answer ans = check(scene);
    EXPECT_EQ(ans.status, ROAD_ON);  // not a hit
    EXPECT_NEAR(ans.dx, 0, 1e-6);
    EXPECT_TRUE(samepose(scene[1], a));
}

// The viewer inside teleporter A (object 1); object 2 a road piece heading
// away from partner B's -z side (object 3), its centre line 1.5 to B's left:
// after the jump the viewer stands on it, 1.2 above.
std::vector<objrec> jumpontoroad()
{
    const double by = 80, bz = -40, heading = 2.5;
    objrec road = make(4, KIND_ROAD);
    rotatx(road, 0, 0, pi);
    translat(road, 0, -1.5, 0);
    rotatx(road, 0, 0, heading);
    translat(road, 0, by, bz);
    return sceneof({entered(-0.6), road, gate(by, bz, heading)});
}

TEST_F(RoadContact, RoadPassesLookAroundThePartner)
{
    auto scene = jumpontoroad();
    const answer a = check(scene);
    EXPECT_EQ(a.status, ROAD_ON);
    EXPECT_NEAR(a.dx, 0, 1e-5);
    EXPECT_NEAR(a.dy, 0, 1e-5);
    EXPECT_NEAR(a.dz, 0, 1e-5);
}

TEST_F(RoadContact, TraceNamesThePieceThatAnsweredAndCountsJumps)
{
    // Which piece wrote the outputs: the settling one, or the last that
    // qualified when none settles; 0 when none did.
    const objrec lower = placed(4, KIND_ROAD, 6.2, 0, 5);  // h = -5
    const objrec upper = placed(4, KIND_ROAD, 1.0, 0, 5);  // h = 0.2
    const objrec scenery = placed(2, KIND_SCENERY, 1.2, 0, 5);
    struct tracecase {
        std::vector<objrec> scene;
        int piece;
    };
    const tracecase cases[] = {
        {sceneof({lower, upper}), 2},
        {sceneof({upper, lower}), 1},
        {sceneof({scenery, lower}), 2},
        {sceneof({scenery}), 0},
    };
    for (const tracecase& c : cases) {
        std::vector<objrec> scene = c.scene;
        float dx = 0, dy = 0, dz = 0, pitch = 0, roll = 0, slope = 0;
        // Every field stale, as a trace kept from an earlier call.
        roadtrace trace{.piece = 9, .height = 9, .lateral = 9, .teleports = 9};
        roadcheck(scene, static_cast<int>(scene.size()) - 1, dx, dy, dz, pitch, 1, roll, slope,
                  &trace);
        EXPECT_EQ(trace.piece, c.piece);
        EXPECT_EQ(trace.teleports, 0);
    }

    auto scene = jumpontoroad();
    float dx = 0, dy = 0, dz = 0, pitch = 0, roll = 0, slope = 0;
    roadtrace trace;
    EXPECT_EQ(roadcheck(scene, 3, dx, dy, dz, pitch, 1, roll, slope, &trace), ROAD_ON);
    EXPECT_EQ(trace.piece, 2);
    EXPECT_EQ(trace.teleports, 1);
}

// ---- Track check -------------------------------------------------------------

TEST_F(RoadContact, CheckRoadRefusesUnusableRoadTypes)
{
    refglob[10].nref = 0;     // a straight type without reference point 1
    setref(7, 0, 7.4584, 0);  // a curve whose end lies at z = 0
    struct trackcase {
        int type, kind;
        const char* message;  // "": accepted
    };
    const trackcase cases[] = {
        {4, KIND_ROAD, ""},
        {2, KIND_ROAD, ""},
        {10, KIND_SCENERY, ""},
        {10, KIND_ROAD, "Error: 'tracks/t' object 2 - road type 10 has no reference point 1\r\n"},
        {7, KIND_ROAD,
         "Error: 'tracks/t' object 2 - road type 7 has its reference point 1 at z = 0\r\n"},
    };
    for (const trackcase& c : cases) {
        const auto scene = sceneof({make(4, KIND_ROAD), make(c.type, c.kind)});
        EXPECT_EQ(failureof([&] { checkroad(scene, 2, "tracks/t"); }), c.message)
            << "type " << c.type;
    }
}

}  // namespace

// ---- Poses without a defined turn ------------------------------------------

TEST_F(RoadContact, UndefinedTurnsAreNoTurns)
{
    // A straight piece stood on end, its normal along the viewer's forward
    // axis: no roll is defined, the pitch is the steepest the limit allows.
    objrec wall = make(4, KIND_ROAD);
    rotaty(wall, 0, 0, pi / 2);
    translat(wall, -5, 0, 1.2);
    auto scene = sceneof({wall});
    const answer a = check(scene);
    EXPECT_EQ(a.roll, 0);
    EXPECT_NEAR(a.pitch, -0.4, 1e-6);

    // A partner lying on its back, its z axis along the viewer's vertical:
    // the jump moves the world but turns it by nothing.
    objrec lying = gate(10, 50, 0);
    rotaty(lying, 0, 50, pi / 2);
    auto jump = sceneof({entered(0), lying});
    teleport(jump, 2, 1);
    for (const objrec& o : {jump[1], jump[2]})
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(std::isfinite(o.fx[k]) && std::isfinite(o.fy[k]) && std::isfinite(o.fz[k]));
    // Its up axis still points back at the viewer: the world was not turned.
    EXPECT_NEAR(jump[2].fz[1] - jump[2].fz[0], -1, 1e-12);
}
