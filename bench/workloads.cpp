#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bench/bench.h"

namespace {

// A small fixed generator (xorshift64*), so that the triangles do not
// depend on the standard library's distributions.
class generator {
public:
    explicit generator(uint64_t seed) : state(seed) {}
    // Uniform in [0, 1).
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 2685821657736338717ull) >> 11) * 0x1p-53;
    }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    uint64_t state;
};

constexpr double nearest = 1.4;  // depths of the synthetic faces
constexpr double deepest = 52;   // a little beyond the far distance
constexpr double twopi = 6.283185307179586;

struct screenpoint {
    double row, col, z;
};

// A camera-space vertex that lands at (row, col): row = H/2 - d x/z,
// col = W/2 + d y/z.
void place(facerec& f, int k, screenpoint p)
{
    const float x = static_cast<float>((benchh / 2 - p.row) * p.z / focal);
    const float y = static_cast<float>((p.col - benchw / 2) * p.z / focal);
    const float z = static_cast<float>(p.z);
    (k == 0 ? f.x1 : k == 1 ? f.x2 : f.x3) = x;
    (k == 0 ? f.y1 : k == 1 ? f.y2 : f.y3) = y;
    (k == 0 ? f.z1 : k == 1 ? f.z2 : f.z3) = z;
}

// `count` two-sided triangles of `area` pixels on the screen, centred
// anywhere on it (so some reach past an edge), of any shape short of a
// sliver, each vertex at its own depth within a sixth of the face's.
workload triangles(const char* name, int count, double area, uint64_t seed)
{
    generator g(seed);
    facelist list(count + 1);
    for (int i = 1; i <= count; i++) {
        const double crow = g.between(0, benchh), ccol = g.between(0, benchw);
        const double turn = g.between(0, twopi);
        screenpoint p[3];
        for (int k = 0; k < 3; k++) {
            const double angle = turn + k * twopi / 3 + g.between(-0.5, 0.5);
            const double reach = g.between(0.6, 1.4);
            p[k] = {std::sin(angle) * reach, std::cos(angle) * reach, 0};
        }
        const double have = std::fabs((p[1].row - p[0].row) * (p[2].col - p[0].col) -
                                      (p[2].row - p[0].row) * (p[1].col - p[0].col)) /
                            2;
        const double scale = std::sqrt(area / have);
        const double z = g.between(nearest, deepest);
        facerec& f = list[i];
        for (int k = 0; k < 3; k++) {
            const double zk = std::clamp(z * g.between(11.0 / 12, 13.0 / 12), nearest, deepest);
            place(f, k, {crow + p[k].row * scale, ccol + p[k].col * scale, zk});
        }
        f.red = static_cast<int32_t>(g.between(0, 256));
        f.green = static_cast<int32_t>(g.between(0, 256));
        f.blue = static_cast<int32_t>(g.between(0, 256));
        f.onesided = 0;
    }
    return {name, {list}, static_cast<float>(nearest) / 2};
}

}  // namespace

workload medium()
{
    return triangles("(a) 2,000 x 200 px", 2000, 200, 0xA11CE);
}

workload manysmall()
{
    return triangles("(b) 20,000 x 8 px", 20000, 8, 0xB0B);
}

workload fewlarge()
{
    return triangles("(c) 200 x 1/4 screen", 200, benchw * benchh / 4.0, 0xC0FFEE);
}
