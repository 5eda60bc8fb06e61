// Face clipping against the view pyramid with the view constants: near
// 0.001, far 50, side planes y = +-z, top and bottom x = +-0.75 z.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "generator.h"
#include "render/render.h"
#include "render_testing.h"

namespace {

constexpr float near = 0.001f;

// A face with a colour and sidedness that a cut must carry.
facerec tri(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
            float z3)
{
    return {x1, y1, z1, x2, y2, z2, x3, y3, z3, 10, 20, 30, 0.5f, 0x4242, 1};
}

// What `out` holds before a call: nothing like the faces of the tests.
const facerec marker{9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0.25f, 0x9999, 0};

// Clips faces 1.. into `out`, which is filled with the marker first.
int clip(const std::vector<facerec>& in, std::vector<facerec>& out)
{
    out.assign(2 * in.size(), marker);
    return fclip(in, static_cast<int>(in.size()) - 1, out, near, 50.0f, 1.0f, 0.75f);
}

bool samerecord(const facerec& a, const facerec& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;  // facerec has no padding
}

using vec = std::array<double, 3>;

std::array<vec, 3> vertices(const facerec& f)
{
    return {vec{f.x1, f.y1, f.z1}, vec{f.x2, f.y2, f.z2}, vec{f.x3, f.y3, f.z3}};
}

facerec fromvertices(const std::array<vec, 3>& v)
{
    return tri(v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2]);
}

// (V2 - V1) x (V3 - V1) in double precision.
vec normal(const facerec& f)
{
    const auto v = vertices(f);
    const vec e{v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
    const vec g{v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
    return {e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]};
}

double dot(const vec& a, const vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Expects the vertices of f to be p1, p2, p3 to within a few ulps; a depth
// given as exactly `near` must be exactly near.
void expectvertices(const facerec& f, const vec& p1, const vec& p2, const vec& p3, const char* what)
{
    const auto v = vertices(f);
    const vec want[3] = {p1, p2, p3};
    for (int k = 0; k < 3; k++)
        for (int c = 0; c < 3; c++) {
            if (c == 2 && want[k][c] == near)
                EXPECT_EQ(static_cast<float>(v[k][c]), near) << what << " vertex " << k + 1;
            else
                EXPECT_FLOAT_EQ(static_cast<float>(v[k][c]), static_cast<float>(want[k][c]))
                    << what << " vertex " << k + 1 << " coordinate " << c;
        }
}

void expectcarried(const facerec& f, const char* what)
{
    EXPECT_EQ(f.red, 10) << what;
    EXPECT_EQ(f.green, 20) << what;
    EXPECT_EQ(f.blue, 30) << what;
    EXPECT_EQ(f.onesided, 1) << what;
}

}  // namespace

TEST(Fclip, DropsFacesWhollyOutsideAPlaneAndCopiesTheRestWhole)
{
    const float up = std::nextafter(3.75f, 10.0f), up2 = std::nextafter(7.5f, 10.0f);
    const float right = std::nextafter(5.0f, 10.0f), right2 = std::nextafter(10.0f, 20.0f);
    struct planecase {
        const char* name;
        facerec f;
        int count;  // 0 dropped, 1 copied whole, 2 cut in two
    };
    const planecase cases[] = {
        {"every vertex on the near plane", tri(0, 0, near, 0, 1, near, 1, 0, near), 0},
        {"every vertex at or beyond far", tri(0, 0, 50, 0, 1, 60, 1, 0, 70), 0},
        {"one vertex at far, the others nearer", tri(0, 0, 50, 0, 1, 10, 1, 0, 10), 1},
        {"from depth 10 to depth 80", tri(0, 0, 10, 0, 1, 80, 1, 0, 80), 1},
        {"every vertex on the top plane", tri(3.75f, 0, 5, 7.5f, 0, 10, 3.75f, 1, 5), 1},
        {"every vertex just above it", tri(up, 0, 5, up2, 0, 10, up, 1, 5), 0},
        {"every vertex on the bottom plane", tri(-3.75f, 0, 5, -7.5f, 0, 10, -3.75f, 1, 5), 1},
        {"every vertex just below it", tri(-up, 0, 5, -up2, 0, 10, -up, 1, 5), 0},
        {"every vertex on the right plane", tri(0, 5, 5, 1, 10, 10, 2, 5, 5), 1},
        {"every vertex just right of it", tri(0, right, 5, 1, right2, 10, 2, right, 5), 0},
        {"every vertex on the left plane", tri(0, -5, 5, 1, -10, 10, 2, -5, 5), 1},
        {"every vertex just left of it", tri(0, -right, 5, 1, -right2, 10, 2, -right, 5), 0},
        {"above the top plane while crossing the near plane", tri(10, 0, -1, 10, 0, 5, 10, 1, 5),
         0},
        {"across both side planes, wholly outside neither", tri(0, -100, 10, 0, 100, 10, 50, 0, 10),
         1},
        {"across both side planes and the near plane", tri(0, -100, 10, 0, 100, 10, 0, 0, -1), 2},
    };
    for (const planecase& c : cases) {
        std::vector<facerec> in{facerec{}, c.f}, out;
        ASSERT_EQ(clip(in, out), c.count) << c.name;
        if (c.count == 1) {
            EXPECT_TRUE(samerecord(out[1], c.f)) << c.name;
        }
    }
}

TEST(Fclip, TheWorkedExampleYieldsOneFace)
{
    // Sorted by depth: (1, 0, -1), (0, 1, 0), (0, 0, 2), an odd permutation.
    // Two vertices lie behind, so one face (P13, P23, V3) is cut and its
    // first two vertices swapped back. P23: t = 0.001 / 2, y = 1 - t.
    // P13: t = 1.001 / 3, x = 1 - t.
    std::vector<facerec> in{facerec{}, tri(0, 0, 2, 0, 1, 0, 1, 0, -1)}, out;
    ASSERT_EQ(clip(in, out), 1);
    expectvertices(out[1], {0, 0.9995, near}, {1 - 1.001 / 3, 0, near}, {0, 0, 2}, "face");
    expectcarried(out[1], "face");
}

TEST(Fclip, OneVertexBehindYieldsTwoFaces)
{
    // Depths -1, 3, 3: V1 alone behind. Of the equal depths the earlier
    // vertex stays second, so the cut runs from P12 to V3:
    // F1 = (P12, V2, V3) and F2 = (P13, P12, V3), t = 1.001 / 4 on both edges.
    std::vector<facerec> in{facerec{}, tri(0, 0, -1, 0, 2, 3, 2, 0, 3)}, out;
    ASSERT_EQ(clip(in, out), 2);
    expectvertices(out[1], {0, 0.5005, near}, {0, 2, 3}, {2, 0, 3}, "F1");
    expectvertices(out[2], {0.5005, 0, near}, {0, 0.5005, near}, {2, 0, 3}, "F2");
    expectcarried(out[1], "F1");
    expectcarried(out[2], "F2");
}

TEST(Fclip, AVertexOnTheNearPlaneCountsAsBehind)
{
    // F1 is the input itself; F2 has no area: both its cut points are V1.
    std::vector<facerec> in{facerec{}, tri(0, 0, near, 0, 1, 2, 1, 0, 2)}, out;
    ASSERT_EQ(clip(in, out), 2);
    expectvertices(out[1], {0, 0, near}, {0, 1, 2}, {1, 0, 2}, "F1");
    expectvertices(out[2], {0, 0, near}, {0, 0, near}, {1, 0, 2}, "F2");
}

// Every piece of a cut face lies in front of the near plane and winds like
// the face, in every vertex order of it.
TEST(Fclip, EveryPieceWindsLikeItsInput)
{
    struct cutcase {
        const char* name;
        facerec f;
        int pieces;
    };
    const cutcase cases[] = {
        {"depths -1, 3, 5", tri(0, 0, -1, 0, 4, 3, 4, 0, 5), 2},
        {"depths 2, 0, -1", tri(0, 0, 2, 0, 1, 0, 1, 0, -1), 1},
        {"depths -1, -1, 3", tri(0, 0, -1, 0, 1, -1, 1, 0, 3), 1},
        {"depths -1, 3, 3", tri(0, 0, -1, 0, 2, 3, 2, 0, 3), 2},
        {"depths near, 2, 2", tri(0, 0, near, 0, 1, 2, 1, 0, 2), 2},
    };
    const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
    for (const cutcase& c : cases)
        for (const auto& o : orders) {
            const auto v = vertices(c.f);
            const facerec f = fromvertices({v[o[0]], v[o[1]], v[o[2]]});
            std::vector<facerec> in{facerec{}, f}, out;
            ASSERT_EQ(clip(in, out), c.pieces) << c.name;
            const vec n = normal(f);
            for (int i = 1; i <= c.pieces; i++) {
                const vec m = normal(out[i]);
                if (dot(m, m) > 0) {  // a piece of no area has no winding
                    EXPECT_GT(dot(m, n), 0)
                        << c.name << " order " << o[0] << o[1] << o[2] << " piece " << i;
                }
                EXPECT_GE(out[i].z1, near);
                EXPECT_GE(out[i].z2, near);
                EXPECT_GE(out[i].z3, near);
            }
        }
}

TEST(Fclip, FacesComeOutInInputOrder)
{
    const facerec a = tri(0, 0, 5, 0, 1, 5, 1, 0, 5);
    const facerec cut = tri(0, 0, -1, 0, 4, 3, 4, 0, 5);
    const facerec behind = tri(0, 0, -1, 0, 1, -1, 1, 0, -1);
    const facerec d = tri(0, 0, 7, 0, 1, 7, 1, 0, 7);
    std::vector<facerec> in{facerec{}, a, cut, behind, d}, out;
    ASSERT_EQ(clip(in, out), 4);
    EXPECT_TRUE(samerecord(out[1], a));
    EXPECT_EQ(out[2].z1, near);  // the two pieces of the cut face
    EXPECT_EQ(out[3].z1, near);
    EXPECT_TRUE(samerecord(out[4], d));
}

TEST(Fclip, NoFacesWritesNothing)
{
    std::vector<facerec> in{facerec{}}, out;
    EXPECT_EQ(clip(in, out), 0);
    EXPECT_TRUE(samerecord(out[1], marker));
}

// ---- The clipper against its scalar form ---------------------------------------

namespace {

constexpr float far = 50.0f, hf = 1.0f, vf = 0.75f;

// A vertex on a plane of the pyramid, just inside or outside it, at either
// depth bound, behind the eye, or with a broken number.
void randomvertex(generator& g, float& x, float& y, float& z)
{
    const float depths[] = {
        near, far, 0.0f, -0.0f, -1.0f, std::nextafter(near, 1.0f), std::nextafter(far, 0.0f)};
    z = g.below(3) == 0 ? depths[g.below(7)] : g.between(-5, 60);
    x = g.between(-1, 1) * z;
    y = g.between(-1.5, 1.5) * z;
    switch (g.below(8)) {
    case 0:
        x = z * vf;  // on the top plane
        break;
    case 1:
        x = z * -vf;
        break;
    case 2:
        y = std::nextafter(z * hf, 1e30f);  // just right of the right plane
        break;
    case 3:
        y = z * -hf;
        break;
    case 4: {
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -1e38f, 1e-40f};
        (g.below(3) == 0 ? z : g.below(2) == 0 ? x : y) = odd[g.below(4)];
        break;
    }
    default:
        break;
    }
}

facerec randomface(generator& g)
{
    facerec f = tri(0, 0, 0, 0, 0, 0, 0, 0, 0);
    randomvertex(g, f.x1, f.y1, f.z1);
    randomvertex(g, f.x2, f.y2, f.z2);
    randomvertex(g, f.x3, f.y3, f.z3);
    if (g.below(6) == 0)
        f.z2 = f.z1;  // a tie in depth
    f.red = g.below(256), f.green = g.below(256), f.blue = g.below(256);
    f.shade = g.between(0, 1);
    f.pixel = static_cast<uint16_t>(g.below(65536));
    f.onesided = static_cast<int16_t>(g.below(2));
    return f;
}

// The clipper's scalar form, vertex by vertex.
int plainclip(const std::vector<facerec>& in, std::vector<facerec>& out)
{
    int m = 0;
    for (size_t i = 1; i < in.size(); i++) {
        const facerec& f = in[i];
        float x[3] = {f.x1, f.x2, f.x3}, y[3] = {f.y1, f.y2, f.y3}, z[3] = {f.z1, f.z2, f.z3};
        const auto every = [](auto test) { return test(0) && test(1) && test(2); };
        if (every([&](int k) { return z[k] <= near; }) ||
            every([&](int k) { return z[k] >= far; }) ||
            every([&](int k) { return x[k] > z[k] * vf; }) ||
            every([&](int k) { return y[k] > z[k] * hf; }) ||
            every([&](int k) { return z[k] * -vf > x[k]; }) ||
            every([&](int k) { return z[k] * -hf > y[k]; }))
            continue;
        if (every([&](int k) { return z[k] > near; })) {
            out[++m] = f;
            continue;
        }
        int s = 1;
        for (int p = 0; p < 2; p++) {
            int q = p;
            for (int k = p + 1; k < 3; k++)
                if (z[k] < z[q])
                    q = k;
            if (q != p) {
                std::swap(x[p], x[q]), std::swap(y[p], y[q]), std::swap(z[p], z[q]);
                s = -s;
            }
        }
        const auto cross = [&](int a, int b, float& cx, float& cy) {
            const float t = (near - z[a]) / (z[b] - z[a]);
            cx = x[a] + (x[b] - x[a]) * t;
            cy = y[a] + (y[b] - y[a]) * t;
        };
        const auto emit = [&](float ax, float ay, float az, float bx, float by, float bz, float cx,
                              float cy, float cz, bool flip) {
            facerec& o = out[++m];
            if (flip)
                std::swap(ax, bx), std::swap(ay, by), std::swap(az, bz);
            o.x1 = ax, o.y1 = ay, o.z1 = az, o.x2 = bx, o.y2 = by, o.z2 = bz;
            o.x3 = cx, o.y3 = cy, o.z3 = cz;
            o.red = f.red, o.green = f.green, o.blue = f.blue, o.onesided = f.onesided;
        };
        if (z[1] > near) {
            float x12, y12, x13, y13;
            cross(0, 1, x12, y12);
            cross(0, 2, x13, y13);
            emit(x12, y12, near, x[1], y[1], z[1], x[2], y[2], z[2], s < 0);
            emit(x12, y12, near, x13, y13, near, x[2], y[2], z[2], s > 0);
        } else {
            float x13, y13, x23, y23;
            cross(0, 2, x13, y13);
            cross(1, 2, x23, y23);
            emit(x13, y13, near, x23, y23, near, x[2], y[2], z[2], s < 0);
        }
    }
    return m;
}

}  // namespace

// Random lists of faces on and about every plane, crossing the near plane,
// tied in depth, with broken numbers: the clipper keeps, drops and cuts
// exactly the faces its scalar form does, into the same records to the bit.
TEST(Fclip, ClipsAsTheScalarFormToTheBit)
{
    generator g(0xC11F);
    for (int l = 0; l < 300; l++) {
        std::vector<facerec> in(1 + 1 + g.below(60));
        for (size_t i = 1; i < in.size(); i++)
            in[i] = randomface(g);
        std::vector<facerec> fast, plain(2 * in.size(), marker);
        const int m = clip(in, fast);
        ASSERT_EQ(m, plainclip(in, plain)) << "list " << l;
        for (int i = 1; i <= m; i++) {
            const facerec a = canonical(fast[i]), b = canonical(plain[i]);
            ASSERT_TRUE(samerecord(a, b)) << "list " << l << ", face " << i;
        }
    }
}
