#include <cstddef>
#include <cstring>
#include <utility>

#include <xmmintrin.h>

#include "render/render.h"

namespace {

struct vertex {
    float x, y, z;
};

// Where the edge from a (a.z <= near) to b (b.z > near) meets the near
// plane; its depth is set to near exactly, not computed.
vertex crossing(vertex a, vertex b, float near)
{
    const float t = (near - a.z) / (b.z - a.z);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, near};
}

// Writes a face made by a cut, with the colour and sidedness of the face it
// came from; `flip` swaps its first two vertices to restore the winding.
// shade and pixel stay unset: the rasterizer writes both before use.
void emitcut(facerec& out, const facerec& from, vertex v1, vertex v2, vertex v3, bool flip)
{
    if (flip)
        std::swap(v1, v2);
    out.x1 = v1.x, out.y1 = v1.y, out.z1 = v1.z;
    out.x2 = v2.x, out.y2 = v2.y, out.z2 = v2.z;
    out.x3 = v3.x, out.y3 = v3.y, out.z3 = v3.z;
    out.red = from.red;
    out.green = from.green;
    out.blue = from.blue;
    out.onesided = from.onesided;
}

// The x, y and z of a face's three vertices, each in a vector of its own
// with vertex k in lane k and lane 3 a copy of lane 2, so that a test holds
// in every lane exactly when it holds at every vertex. A comparison or a
// product lane by lane is the scalar one of that vertex: the tests below
// decide what the rules' per-vertex tests decide, without a branch for
// each vertex.
using quad = float __attribute__((vector_size(16)));
using quadmask = int32_t __attribute__((vector_size(16)));

struct coords {
    quad x, y, z;
};

// Four floats from byte `at` of f: its vertex coordinates lie side by side,
// x1 y1 z1 x2 y2 z2 x3 y3 z3 from its start.
static_assert(offsetof(facerec, x1) == 0 && offsetof(facerec, z3) == 8 * sizeof(float));
quad fourat(const facerec& f, size_t at)
{
    quad v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&f) + at, sizeof v);
    return v;
}

coords coordsof(const facerec& f)
{
    const quad from0 = fourat(f, 0);    // x1 y1 z1 x2
    const quad from4 = fourat(f, 4);    // y1 z1 x2 y2
    const quad from8 = fourat(f, 8);    // z1 x2 y2 z2
    const quad from16 = fourat(f, 16);  // y2 z2 x3 y3
    const quad from20 = fourat(f, 20);  // z2 x3 y3 z3
    return {__builtin_shufflevector(from0, from16, 0, 3, 6, 6),
            __builtin_shufflevector(from4, from16, 0, 3, 7, 7),
            __builtin_shufflevector(from8, from20, 0, 3, 7, 7)};
}

bool every(quadmask m)
{
    return _mm_movemask_ps(reinterpret_cast<__m128>(m)) == 0xf;
}

}  // namespace

int fclip(std::span<const facerec> in, int n, std::span<facerec> out, float near, float far,
          float hf, float vf)
{
    int m = 0;
    for (int i = 1; i <= n; i++) {
        const facerec& f = in[i];
        const coords c = coordsof(f);

        // Wholly outside one plane. At the side planes a vertex must lie
        // strictly outside; at the near and far planes one on the plane
        // counts as outside.
        if (every(c.z <= near) | every(c.z >= far) | every(c.x > c.z * vf) |
            every(c.y > c.z * hf) | every(c.z * -vf > c.x) | every(c.z * -hf > c.y))
            continue;

        if (every(c.z > near)) {
            out[++m] = f;
            continue;
        }

        vertex v[3] = {{f.x1, f.y1, f.z1}, {f.x2, f.y2, f.z2}, {f.x3, f.y3, f.z3}};
        // Selection sort by depth; of equal depths the earlier vertex stays
        // first. s is the parity of the permutation: the sorted triangle
        // winds like the input when s is +1.
        int s = 1;
        for (int p = 0; p < 2; p++) {
            int q = p;
            for (int k = p + 1; k < 3; k++)
                if (v[k].z < v[q].z)
                    q = k;
            if (q != p) {
                std::swap(v[p], v[q]);
                s = -s;
            }
        }

        // (p12, v2, v3) and (p13, p23, v3) wind like the sorted triangle,
        // (p12, p13, v3) the other way.
        if (v[1].z > near) {
            const vertex p12 = crossing(v[0], v[1], near);
            const vertex p13 = crossing(v[0], v[2], near);
            emitcut(out[++m], f, p12, v[1], v[2], s < 0);
            emitcut(out[++m], f, p12, p13, v[2], s > 0);
        } else {
            const vertex p13 = crossing(v[0], v[2], near);
            const vertex p23 = crossing(v[1], v[2], near);
            emitcut(out[++m], f, p13, p23, v[2], s < 0);
        }
    }
    return m;
}
