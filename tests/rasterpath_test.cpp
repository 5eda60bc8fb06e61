// Every code path of the rasterizer against its plain reference
// (raster_reference.cpp): random face lists of every awkward kind must give
// the same pixels, the same inverse depth at every pixel and the same shade
// and pixel in every face, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "generator.h"
#include "raster_reference.h"
#include "render/render.h"
#include "render_testing.h"
#include "scene/simd.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

float& coord(facerec& f, int k)  // the nine vertex coordinates, x1 y1 z1 x2 ...
{
    float* c[9] = {&f.x1, &f.y1, &f.z1, &f.x2, &f.y2, &f.z2, &f.x3, &f.y3, &f.z3};
    return *c[k];
}

// A vertex landing at (row, col) of a W x H screen at depth z.
void put(facerec& f, int v, float row, float col, float z, int W, int H)
{
    coord(f, 3 * v) = (H / 2 - row) * z / 160;
    coord(f, 3 * v + 1) = (col - W / 2) * z / 160;
    coord(f, 3 * v + 2) = z;
}

// One face of a random kind; `list` holds the faces made so far.
facerec randomface(generator& g, const std::vector<facerec>& list, int W, int H)
{
    facerec f{};
    f.red = g.chance(0.1) ? g.below(2000) - 1000 : g.below(256);
    f.green = g.below(256);
    f.blue = g.chance(0.1) ? g.below(2000) - 1000 : g.below(256);
    f.onesided = static_cast<int16_t>(g.chance(0.4));
    const int kind = g.below(10);
    if (kind == 0 && list.size() > 1) {
        // Tied: a copy of an earlier face, or the same plane in another
        // order, in another colour.
        const facerec& e = list[1 + g.below(static_cast<int>(list.size()) - 1)];
        facerec t = e;
        if (g.chance(0.5))
            std::swap(t.x1, t.x2), std::swap(t.y1, t.y2), std::swap(t.z1, t.z2);
        t.red = f.red, t.onesided = f.onesided;
        return t;
    }
    if (kind == 1) {
        // On pixel boundaries: integer and half rows and columns at a depth
        // where the projection is exact, with edges that share a column.
        const float z = g.chance(0.5) ? 5 : 2.5f;
        const float r0 = static_cast<float>(g.below(2 * H + 40) - 20) / 2;
        const float c0 = static_cast<float>(g.below(2 * W + 40) - 20) / 2;
        const float dr = static_cast<float>(g.below(60) - 30) / 2;
        const float dc = static_cast<float>(g.below(60) - 30) / 2;
        put(f, 0, r0, c0, z, W, H);
        put(f, 1, r0 + dr, c0, z, W, H);
        put(f, 2, g.chance(0.5) ? r0 : r0 - dr, c0 + dc, z, W, H);
        return f;
    }
    if (kind == 2) {
        // Degenerate: a repeated vertex, three on one line, or a point.
        put(f, 0, g.between(-10, H + 10), g.between(-10, W + 10), g.between(1, 30), W, H);
        put(f, 1, g.between(-10, H + 10), g.between(-10, W + 10), g.between(1, 30), W, H);
        const float t = g.between(-2, 2);
        for (int k = 0; k < 3; k++)
            coord(f, 6 + k) =
                g.chance(0.3) ? coord(f, k) : coord(f, k) + t * (coord(f, 3 + k) - coord(f, k));
        return f;
    }
    if (kind == 3) {
        // Broken numbers: a coordinate huge, infinite, not a number, or a
        // depth of 0 or below.
        put(f, 0, g.between(0, H), g.between(0, W), g.between(1, 20), W, H);
        put(f, 1, g.between(0, H), g.between(0, W), g.between(1, 20), W, H);
        put(f, 2, g.between(0, H), g.between(0, W), g.between(1, 20), W, H);
        const float odd[] = {nan, inf, -inf, 1e30f, -1e30f, 3e38f, 0, -0.0f, -1, 1e-30f};
        coord(f, g.below(9)) = odd[g.below(10)];
        return f;
    }
    if (kind == 4) {
        // A hair right of the centre column: two vertices whose column
        // offsets b are tiny, positive and unequal, as an instrument turned
        // and turned back gets them.
        put(f, 0, g.between(0, H), g.between(0, W), g.between(1, 5), W, H);
        put(f, 1, g.between(0, H), g.between(0, W), g.between(1, 5), W, H);
        put(f, 2, g.between(0, H), g.between(-W, W), g.between(1, 5), W, H);
        f.y1 = -g.between(1e-16, 1e-13) * f.z1;
        f.y2 = f.y1 * g.between(0.5, 2) * f.z2 / f.z1;
        return f;
    }
    if (kind == 5) {
        // Thin: every vertex within a row's height of one row boundary,
        // above, on or below it, or a hair across it, wide or steep, some
        // above or below the screen; most reach no row, some one.
        const float boundary = static_cast<float>(g.below(H + 6) - 3);
        const float hair[] = {0, 1e-6f, -1e-6f, 1e-3f, -1e-3f, 0.5f, -0.5f, 0.999f, -0.999f};
        const float c0 = g.between(-0.2 * W, 1.2 * W);
        const float spread = g.chance(0.5) ? g.between(0, 3) : g.between(0, W);
        for (int v = 0; v < 3; v++)
            put(f, v, boundary + (g.chance(0.5) ? hair[g.below(9)] : g.between(-1, 1)),
                c0 + g.between(-spread, spread), g.between(1, 30), W, H);
        return f;
    }
    // Plain faces of any size, from a pixel to several screens, some wholly
    // off the screen, some at or beyond the far distance.
    const float size = std::exp(g.between(-1, 6.5));
    const float row = g.between(-0.5 * H, 1.5 * H), col = g.between(-0.5 * W, 1.5 * W);
    const float z = g.chance(0.05) ? 50 : g.between(0.01, 60);
    for (int v = 0; v < 3; v++)
        put(f, v, row + g.between(-size, size), col + g.between(-size, size),
            g.chance(0.5) ? z : z * g.between(0.5, 2), W, H);
    return f;
}

// A list of 1..`most` faces; some of them first cross the near plane and go
// through the clipper, which cuts them to faces with vertices at depth 0.001.
std::vector<facerec> randomlist(generator& g, int most, int W, int H)
{
    std::vector<facerec> list{facerec{}};
    const int n = 1 + g.below(most);
    while (static_cast<int>(list.size()) <= n) {
        if (g.chance(0.15)) {
            std::vector<facerec> in{facerec{}, randomface(g, list, W, H)};
            facerec& f = in[1];
            for (int k = 2; k < 9; k += 3)
                if (g.chance(0.5))
                    coord(f, k) = g.chance(0.2) ? neardist : g.between(-5, 0.001);
            std::vector<facerec> out(5);
            const int m = fclip(in, 1, out, neardist, 50, hfactor, vfactor);
            list.insert(list.end(), out.begin() + 1, out.begin() + 1 + m);
        } else {
            list.push_back(randomface(g, list, W, H));
        }
    }
    return list;
}

struct screensize {
    int W, H, lists, most;
};

class RasterPaths : public testing::TestWithParam<screensize> {
protected:
    void TearDown() override { usecodepath(codepaths().back()); }
};

}  // namespace

TEST_P(RasterPaths, EveryPathDrawsWhatTheReferenceDraws)
{
    const auto [W, H, lists, most] = GetParam();
    surfaceptr direct(SDL_CreateRGBSurface(SDL_SWSURFACE, W, H, 16, 0xF800, 0x07E0, 0x001F, 0),
                      SDL_FreeSurface);
    surfaceptr fast(SDL_CreateRGBSurface(SDL_SWSURFACE, W, H, 16, 0xF800, 0x07E0, 0x001F, 0),
                    SDL_FreeSurface);
    ASSERT_TRUE(direct && fast);
    const size_t entries = static_cast<size_t>(W + 1) * (H + 1);
    std::vector<float> directdist(entries), fastdist(entries);
    const bgcolour bg{0, 0, 0, bg565};

    for (const codepath path : codepaths()) {
        usecodepath(path);
        generator g(0x5EED + W);
        for (int l = 0; l < lists; l++) {
            std::vector<facerec> a = randomlist(g, most, W, H), b = a;
            const int n = static_cast<int>(a.size()) - 1;
            fillscreen(direct.get(), unwritten);
            fillscreen(fast.get(), unwritten);
            ASSERT_TRUE(directraster(direct.get(), a, n, directdist, W, H, 160, 50, bg));
            ASSERT_TRUE(displaysdl(fast.get(), b, n, fastdist, W, H, 160, 50, bg));

            SCOPED_TRACE(testing::Message() << codepathname(path) << ", list " << l);
            for (int k = 0; k < H; k++)
                for (int j = 0; j < W; j++) {
                    ASSERT_EQ(pixelat(fast.get(), k, j), pixelat(direct.get(), k, j))
                        << "row " << k << ", column " << j;
                    // Row-major in the reference, column-major in the renderer.
                    ASSERT_EQ(std::bit_cast<uint32_t>(fastdist[1 + k + j * H]),
                              std::bit_cast<uint32_t>(directdist[1 + j + k * W]))
                        << "row " << k << ", column " << j;
                }
            ASSERT_EQ(fastdist[0], 0.02f);
            ASSERT_EQ(fastdist[W * H + 1], 0.02f);
            for (int i = 1; i <= n; i++) {
                // shade may be NaN: compared as bits, like every other field.
                ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0) << "face " << i;
            }
        }
    }
}

// The screen of the simulator, and a small one whose sides are no multiple
// of eight and whose rows are padded.
INSTANTIATE_TEST_SUITE_P(Sizes, RasterPaths,
                         testing::Values(screensize{320, 240, 400, 300},
                                         screensize{37, 29, 300, 40}),
                         [](const testing::TestParamInfo<screensize>& size) {
                             return std::to_string(size.param.W) + "x" +
                                    std::to_string(size.param.H);
                         });
