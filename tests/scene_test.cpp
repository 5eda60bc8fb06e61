#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "generator.h"
#include "scene/scene.h"
#include "scene/simd.h"

namespace {

// An object with two reference vertices, a centre, an unplaced frame moved
// off the origin and a box, so that every field a transform may touch
// differs from every other.
objrec sample()
{
    objrec o{};
    o.type = 7;
    o.nref = 2;
    o.nfaces = 3;
    o.radius = 1.5f;
    o.x[1] = 1, o.y[1] = 2, o.z[1] = 3;
    o.x[2] = -4, o.y[2] = 0.5, o.z[2] = 6;
    o.xcen = 0.25, o.ycen = -1, o.zcen = 2;
    o.xmin = -1, o.ymin = -2, o.zmin = -3, o.xmax = 4, o.ymax = 5, o.zmax = 6;
    const double f[4][3] = {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}, {1, 2, 4}};
    for (int k = 0; k < 4; k++)
        o.fx[k] = f[k][0], o.fy[k] = f[k][1], o.fz[k] = f[k][2];
    o.kind = 2;
    o.link = 9;
    return o;
}

// Every point that moves with the object, as (x, y, z) triples.
std::vector<std::array<double, 3>> points(const objrec& o)
{
    std::vector<std::array<double, 3>> p;
    for (int i = 1; i <= o.nref; i++)
        p.push_back({o.x[i], o.y[i], o.z[i]});
    p.push_back({o.xcen, o.ycen, o.zcen});
    for (int k = 0; k < 4; k++)
        p.push_back({o.fx[k], o.fy[k], o.fz[k]});
    return p;
}

void expectnear(const objrec& a, const objrec& b, double tol)
{
    auto pa = points(a), pb = points(b);
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); i++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(pa[i][c], pb[i][c], tol) << "point " << i << " axis " << c;
}

// The fields that no transform may change, compared byte for byte.
void expectsamerest(const objrec& a, const objrec& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.nref, b.nref);
    EXPECT_EQ(a.nfaces, b.nfaces);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(std::memcmp(&a.xmin, &b.xmin, 6 * sizeof(float)), 0) << "box changed";
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.link, b.link);
    for (int i = a.nref + 1; i < 21; i++)
        EXPECT_TRUE(a.x[i] == b.x[i] && a.y[i] == b.y[i] && a.z[i] == b.z[i]) << i;
}

// Rotation of p about the directed axis through c along unit u (Rodrigues).
std::array<double, 3> rodrigues(std::array<double, 3> p, std::array<double, 3> c,
                                std::array<double, 3> u, double angle)
{
    double v[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    double cs = std::cos(angle), sn = std::sin(angle);
    double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    double cr[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                    u[0] * v[1] - u[1] * v[0]};
    std::array<double, 3> r;
    for (int i = 0; i < 3; i++)
        r[i] = c[i] + v[i] * cs + cr[i] * sn + u[i] * dot * (1 - cs);
    return r;
}

using planeturn = void (*)(objrec&, double, double, double);
const planeturn planeturns[] = {rotatx, rotaty, rotatz};

}  // namespace

TEST(Transforms, TranslatMovesEveryPointAndNothingElse)
{
    objrec o = sample(), before = o;
    translat(o, 1, -2, 0.5);
    auto pa = points(before), pb = points(o);
    for (size_t i = 0; i < pa.size(); i++) {
        EXPECT_EQ(pb[i][0], pa[i][0] + 1);
        EXPECT_EQ(pb[i][1], pa[i][1] - 2);
        EXPECT_EQ(pb[i][2], pa[i][2] + 0.5);
    }
    expectsamerest(o, before);
}

// Each plane turn by a quarter turn about the origin, applied to unit vectors:
// the handedness the loop's yaw, pitch and roll rely on.
TEST(Transforms, QuarterTurnsAreRightHanded)
{
    struct turncase {
        const char* name;
        std::function<void(objrec&, double)> turn;
        std::array<double, 3> from, to;
    };
    const turncase cases[] = {
        {"rotatz +x to +y", [](objrec& o, double a) { rotatz(o, 0, 0, a); }, {1, 0, 0}, {0, 1, 0}},
        {"rotaty +z to +x", [](objrec& o, double a) { rotaty(o, 0, 0, a); }, {0, 0, 1}, {1, 0, 0}},
        {"rotatx +y to +z", [](objrec& o, double a) { rotatx(o, 0, 0, a); }, {0, 1, 0}, {0, 0, 1}},
    };
    for (const turncase& c : cases) {
        objrec o{};
        o.xcen = c.from[0], o.ycen = c.from[1], o.zcen = c.from[2];
        c.turn(o, M_PI / 2);
        EXPECT_NEAR(o.xcen, c.to[0], 1e-15) << c.name;
        EXPECT_NEAR(o.ycen, c.to[1], 1e-15) << c.name;
        EXPECT_NEAR(o.zcen, c.to[2], 1e-15) << c.name;
    }
}

TEST(Transforms, TurnsAboutAnOffsetLine)
{
    // The point (3, 1, 7) by a quarter turn about the line x = 2, y = 1 goes
    // to (2, 2, 7); about the line x = 2, z = 7 it goes to (2, 1, 6).
    objrec o{};
    o.xcen = 3, o.ycen = 1, o.zcen = 7;
    objrec p = o;
    rotatz(o, 2, 1, M_PI / 2);
    EXPECT_NEAR(o.xcen, 2, 1e-15);
    EXPECT_NEAR(o.ycen, 2, 1e-15);
    EXPECT_EQ(o.zcen, 7);
    rotaty(p, 2, 7, M_PI / 2);
    EXPECT_NEAR(p.xcen, 2, 1e-15);
    EXPECT_EQ(p.ycen, 1);
    EXPECT_NEAR(p.zcen, 6, 1e-15);
}

TEST(Transforms, ZeroAngleAboutOriginIsExact)
{
    for (planeturn turn : planeturns) {
        objrec o = sample(), before = o;
        turn(o, 0, 0, 0);
        EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
    }
}

TEST(Transforms, TurnAndTurnBack)
{
    const double angles[] = {0.3, -1.1, 2.9, 1e-7};
    for (planeturn turn : planeturns)
        for (double a : angles) {
            objrec o = sample(), before = o;
            turn(o, 0.7, -1.3, a);
            turn(o, 0.7, -1.3, -a);
            expectnear(o, before, 1e-14);
            expectsamerest(o, before);
        }
    for (double a : angles) {
        objrec o = sample(), before = o;
        rotab(o, 1, 2, 3, -2, 5, 0.5, a);
        rotab(o, 1, 2, 3, -2, 5, 0.5, -a);
        expectnear(o, before, 1e-13);
        expectsamerest(o, before);
    }
}

TEST(Transforms, NrefZeroMovesOnlyCentreAndFrame)
{
    objrec o = sample();
    o.nref = 0;
    objrec before = o;
    rotab(o, 0, 0, 0, 1, 1, 1, 0.8);
    translat(o, 5, 5, 5);
    EXPECT_EQ(std::memcmp(o.x, before.x, sizeof o.x), 0);
    EXPECT_EQ(std::memcmp(o.y, before.y, sizeof o.y), 0);
    EXPECT_EQ(std::memcmp(o.z, before.z, sizeof o.z), 0);
    EXPECT_NE(o.xcen, before.xcen);
    EXPECT_NE(o.fx[0], before.fx[0]);
}

// Axes that count as parallel to z give exactly the plain turn about z, with
// the angle reversed when the axis points backward.
TEST(Rotab, AxesParallelToZAreThePlainTurn)
{
    struct axiscase {
        const char* name;
        double x2, y2, z2;  // P1 is (0, 2, 3)
        double sign;
    };
    const axiscase cases[] = {
        {"ahead", 0, 2, 10, +1},
        {"behind", 0, 2, -4, -1},
        {"no length", 0, 2, 3, +1},
        {"tilt 1e-5 ahead", 1e-5, 2, 3.000001, +1},
        {"tilt 1e-5 behind", -1e-5, 2, 2.5, -1},
    };
    for (const axiscase& c : cases) {
        objrec o = sample(), want = o;
        rotab(o, 0, 2, 3, c.x2, c.y2, c.z2, 0.9);
        rotatz(want, 0, 2, c.sign * 0.9);
        EXPECT_EQ(std::memcmp(&o, &want, sizeof o), 0) << c.name;
    }
}

TEST(Rotab, GeneralAxisIsTheRotationAboutIt)
{
    const double axes[][6] = {
        {0, 0, 0, 1, 0, 0},     {1, 2, 3, 1, 5, 3},    {-1, 0.5, 2, 3, -2, 7},
        {0, 0, 0, 2e-5, 0, -1}, {4, 4, 4, -3, -3, -3},
    };
    for (const auto& ax : axes) {
        objrec o = sample(), before = o;
        rotab(o, ax[0], ax[1], ax[2], ax[3], ax[4], ax[5], 0.6);
        double d[3] = {ax[3] - ax[0], ax[4] - ax[1], ax[5] - ax[2]};
        double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        std::array<double, 3> u = {d[0] / len, d[1] / len, d[2] / len};
        auto pa = points(before), pb = points(o);
        for (size_t i = 0; i < pa.size(); i++) {
            auto want = rodrigues(pa[i], {ax[0], ax[1], ax[2]}, u, 0.6);
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(pb[i][c], want[c], 1e-12);
        }
        expectsamerest(o, before);
    }
}

TEST(Rotab, AxisFromFramePointZeroKeepsIt)
{
    objrec o = sample();
    const double f0[3] = {o.fx[0], o.fy[0], o.fz[0]};
    rotab(o, o.fx[0], o.fy[0], o.fz[0], o.fx[0] + 0.3, o.fy[0] - 2, o.fz[0] + 1, 1.3);
    EXPECT_EQ(o.fx[0], f0[0]);
    EXPECT_EQ(o.fy[0], f0[1]);
    EXPECT_EQ(o.fz[0], f0[2]);
}

TEST(Findplan, PlaneAndSign)
{
    struct planecase {
        facerec f;
        float a, b, c, d;
    };
    const planecase cases[] = {
        {{0, 0, 0, 1, 0, 0, 0, 1, 0}, 0, 0, 1, 0},   {{1, 0, 0, 0, 0, 0, 0, 1, 0}, 0, 0, -1, 0},
        {{0, 0, 5, 0, 1, 5, 1, 0, 5}, 0, 0, -1, -5}, {{0, 1, 5, 0, 0, 5, 1, 0, 5}, 0, 0, 1, 5},
        {{0, 0, 0, 1, 1, 1, 2, 2, 2}, 0, 0, 0, 0},   {{3, 3, 3, 3, 3, 3, 1, 2, 3}, 0, 0, 0, 0},
    };
    for (const planecase& c : cases) {
        facerec fs[2] = {{}, c.f};
        float a, b, cc, d;
        findplan(fs, 1, a, b, cc, d);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(cc, c.c);
        EXPECT_EQ(d, c.d);
    }
}

TEST(Ftoi, TruncatesAndMapsTheRestToMin)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct convcase {
        float v;
        int32_t want;
    };
    const convcase cases[] = {
        {0.5f, 0},
        {-0.5f, 0},
        {1.99f, 1},
        {-1.99f, -1},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, INT32_MIN},
        {-2147483648.0f, INT32_MIN},
        {-2147483904.0f, INT32_MIN},
        {std::nanf(""), INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
    };
    for (const convcase& c : cases)
        EXPECT_EQ(ftoi(c.v), c.want) << c.v;
}

TEST(Dtoi64, TruncatesAndMapsTheRestToMin)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct convcase {
        double v;
        int64_t want;
    };
    const convcase cases[] = {
        {0.5, 0},
        {-0.5, 0},
        {1e15 + 0.5, 1000000000000000},
        {-1.99, -1},
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {9223372036854775808.0, INT64_MIN},
        {-9223372036854775808.0, INT64_MIN},
        {-9223372036854777856.0, INT64_MIN},
        {std::nan(""), INT64_MIN},
        {inf, INT64_MIN},
        {-inf, INT64_MIN},
    };
    for (const convcase& c : cases)
        EXPECT_EQ(dtoi64(c.v), c.want) << c.v;
}

// ---- The transforms against their scalar form ------------------------------------

namespace {

// A coordinate: mostly ordinary, sometimes a signed zero, a value far from
// 1, an infinity or not a number.
double coordinate(generator& g)
{
    const double odd[] = {0.0,
                          -0.0,
                          1e-310,
                          -1e300,
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    if (g.below(8) == 0)
        return odd[g.below(6)];
    return (g.uniform() - 0.5) * std::ldexp(1.0, g.below(24) - 8);
}

objrec randomobject(generator& g)
{
    objrec o{};
    o.type = 1 + g.below(30);
    o.nref = g.below(maxref + 1);
    o.kind = g.below(7) - 1;
    for (int i = 0; i < 21; i++)
        o.x[i] = coordinate(g), o.y[i] = coordinate(g), o.z[i] = coordinate(g);
    o.xcen = coordinate(g), o.ycen = coordinate(g), o.zcen = coordinate(g);
    for (int k = 0; k < 4; k++)
        o.fx[k] = coordinate(g), o.fy[k] = coordinate(g), o.fz[k] = coordinate(g);
    return o;
}

// The transforms' scalar form: each over the points 1..nref, the centre
// and the frame, one point after the other, each from its own old
// coordinates.
template <class Fn>
void plaineach(objrec& o, Fn fn)
{
    for (int i = 1; i <= o.nref; i++)
        fn(o.x[i], o.y[i], o.z[i]);
    fn(o.xcen, o.ycen, o.zcen);
    for (int k = 0; k < 4; k++)
        fn(o.fx[k], o.fy[k], o.fz[k]);
}

void plaintranslat(objrec& o, double a, double b, double c)
{
    plaineach(o, [=](double& x, double& y, double& z) {
        x = x + a;
        y = y + b;
        z = z + c;
    });
}

void plainrotatz(objrec& o, double a, double b, double angle)
{
    const double cs = std::cos(angle), sn = std::sin(angle);
    plaineach(o, [=](double& x, double& y, double&) {
        const double u = x - a, v = y - b;
        x = a + u * cs - v * sn;
        y = b + u * sn + v * cs;
    });
}

void plainrotaty(objrec& o, double a, double b, double angle)
{
    const double cs = std::cos(angle), sn = std::sin(angle);
    plaineach(o, [=](double& x, double&, double& z) {
        const double u = x - a, w = z - b;
        x = a + u * cs + w * sn;
        z = b + w * cs - u * sn;
    });
}

void plainrotatx(objrec& o, double a, double b, double angle)
{
    const double cs = std::cos(angle), sn = std::sin(angle);
    plaineach(o, [=](double&, double& y, double& z) {
        const double v = y - a, w = z - b;
        y = a + v * cs - w * sn;
        z = b + v * sn + w * cs;
    });
}

void plainrotab(objrec& o, double x1, double y1, double z1, double x2, double y2, double z2,
                double angle)
{
    const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    const double l = std::sqrt(dx * dx + dy * dy);
    if (!(l > 1e-5)) {
        plainrotatz(o, x1, y1, dz < 0 ? -angle : angle);
        return;
    }
    const double m = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double e = dx / l, f = dy / l, g = dz / m, t = l / m;
    plaineach(o, [=](double& x, double& y, double&) {
        const double u = x - x1, v = y - y1;
        x = x1 + u * e + v * f;
        y = y1 + v * e - u * f;
    });
    plaineach(o, [=](double& x, double&, double& z) {
        const double u = x - x1, w = z - z1;
        x = x1 + u * g - w * t;
        z = z1 + u * t + w * g;
    });
    plainrotatz(o, x1, y1, angle);
    plaineach(o, [=](double& x, double&, double& z) {
        const double u = x - x1, w = z - z1;
        x = x1 + u * g + w * t;
        z = z1 + w * g - u * t;
    });
    plaineach(o, [=](double& x, double& y, double&) {
        const double u = x - x1, v = y - y1;
        x = x1 + u * e - v * f;
        y = y1 + u * f + v * e;
    });
}

// The object with every NaN among its coordinates made the same NaN. A
// NaN that meets another operand takes the sign and payload of one of them,
// and which one follows the order in which the compiler hands them to the
// instruction (it may swap the operands of a sum or a product): the source
// fixes only that the result is a NaN.
objrec canonical(objrec o)
{
    const auto same = [](double& v) {
        if (std::isnan(v))
            v = std::numeric_limits<double>::quiet_NaN();
    };
    for (int i = 0; i < 21; i++)
        same(o.x[i]), same(o.y[i]), same(o.z[i]);
    same(o.xcen), same(o.ycen), same(o.zcen);
    for (int k = 0; k < 4; k++)
        same(o.fx[k]), same(o.fy[k]), same(o.fz[k]);
    return o;
}

// Every field the same to the bit, NaNs apart.
bool samebits(const objrec& a, const objrec& b)
{
    const objrec ca = canonical(a), cb = canonical(b);
    return std::memcmp(&ca, &cb, sizeof ca) == 0;  // objrec has no padding
}

// translat and the three plane turns (given an angle), each beside its
// plain form.
using transform3 = void (*)(objrec& o, double a, double b, double c);
const transform3 transforms[4] = {translat, rotatz, rotaty, rotatx};
const transform3 plainforms[4] = {plaintranslat, plainrotatz, plainrotaty, plainrotatx};

class ChainPaths : public testing::Test {
protected:
    void TearDown() override { usecodepath(codepaths().back()); }
};

}  // namespace

// Random objects of every size, with signed zeros, infinities and NaNs among
// their coordinates: every transform gives the plain form's bits.
TEST_F(ChainPaths, TransformsAreTheScalarFormToTheBit)
{
    for (const codepath path : codepaths()) {
        usecodepath(path);
        generator g(0x5CE4E);
        for (int n = 0; n < 3000; n++) {
            SCOPED_TRACE(testing::Message() << codepathname(path) << ", case " << n);
            const objrec o = randomobject(g);
            const double a = coordinate(g), b = coordinate(g), c = coordinate(g);
            const double angle = g.below(10) == 0 ? 0.0 : (g.uniform() - 0.5) * 8;
            const double p[6] = {coordinate(g), coordinate(g), coordinate(g),
                                 coordinate(g), coordinate(g), coordinate(g)};
            objrec fast = o, plain = o;
            const int k = n % 5;
            if (k < 4) {
                // translat by (a, b, c), or a plane turn about (a, b) by angle.
                const double w = k == 0 ? c : angle;
                transforms[k](fast, a, b, w);
                plainforms[k](plain, a, b, w);
            } else {
                rotab(fast, p[0], p[1], p[2], p[3], p[4], p[5], angle);
                plainrotab(plain, p[0], p[1], p[2], p[3], p[4], p[5], angle);
            }
            ASSERT_TRUE(samebits(fast, plain));
        }
    }
}

// The chains over a range of random objects, on every path: the objects of
// kind above 0 in the range end as the transforms one after the other leave
// them, every other object is untouched.
TEST_F(ChainPaths, ChainsAreTheTransformsOneAfterTheOther)
{
    for (const codepath path : codepaths()) {
        usecodepath(path);
        generator g(0xC4A1);
        for (int n = 0; n < 400; n++) {
            SCOPED_TRACE(testing::Message() << codepathname(path) << ", case " << n);
            std::vector<objrec> objects(1 + g.below(12));
            for (objrec& o : objects)
                o = randomobject(g);
            const int count = static_cast<int>(objects.size()) - 1;
            const int first = 1 + g.below(count + 1), last = first - 1 + g.below(count + 2 - first);
            const double a = coordinate(g), b = coordinate(g), c = coordinate(g);
            const double angle1 = (g.uniform() - 0.5) * 8, angle2 = (g.uniform() - 0.5) * 8;
            std::vector<objrec> fast = objects, plain = objects;
            if (n % 2 == 0)
                translatrotatx(fast, first, last, a, b, c, turnof(angle1));
            else
                translatrotatzy(fast, first, last, a, b, c, turnof(angle1), turnof(angle2));
            for (int i = first; i <= last; i++) {
                if (plain[i].kind <= 0)
                    continue;
                plaintranslat(plain[i], a, b, c);
                if (n % 2 == 0) {
                    plainrotatx(plain[i], 0, 0, angle1);
                } else {
                    plainrotatz(plain[i], 0, 0, angle1);
                    plainrotaty(plain[i], 0, 0, angle2);
                }
            }
            for (size_t i = 0; i < objects.size(); i++)
                ASSERT_TRUE(samebits(fast[i], plain[i])) << "object " << i;
        }
    }
}
