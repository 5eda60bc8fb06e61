#include <cstddef>
#include <utility>

#include <emmintrin.h>

#include "render/render.h"
#include "scene/simd.h"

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
// decide what the scalar form's tests of each vertex decide, without a
// branch for each vertex.
using quadmask = int32_t __attribute__((vector_size(16)));  // a comparison of two float4

struct coords {
    float4 x, y, z;
};

// Four floats from byte `at` of f: its vertex coordinates lie side by side,
// x1 y1 z1 x2 y2 z2 x3 y3 z3 from its start.
static_assert(offsetof(facerec, x1) == 0 && offsetof(facerec, z3) == 8 * sizeof(float));
[[gnu::always_inline]] inline float4 fourat(const facerec& f, size_t at)
{
    return loadv<float4>(reinterpret_cast<const unsigned char*>(&f) + at);
}

[[gnu::always_inline]] inline coords coordsof(const facerec& f)
{
    const float4 from0 = fourat(f, 0);    // x1 y1 z1 x2
    const float4 from4 = fourat(f, 4);    // y1 z1 x2 y2
    const float4 from8 = fourat(f, 8);    // z1 x2 y2 z2
    const float4 from16 = fourat(f, 16);  // y2 z2 x3 y3
    const float4 from20 = fourat(f, 20);  // z2 x3 y3 z3
    return {__builtin_shufflevector(from0, from16, 0, 3, 6, 6),
            __builtin_shufflevector(from4, from16, 0, 3, 7, 7),
            __builtin_shufflevector(from8, from20, 0, 3, 7, 7)};
}

[[gnu::always_inline]] inline bool every(quadmask m)
{
    return _mm_movemask_ps(reinterpret_cast<__m128>(m)) == 0xf;
}

// True when one of the six masks is set in every lane. Saturating packs
// narrow each mask's lanes (all bits set or none) to bytes, four masks to
// a register, so that a mask set in every lane becomes a 32-bit lane with
// every bit set: one comparison then tests four masks.
[[gnu::always_inline]] inline bool anyevery(quadmask a, quadmask b, quadmask c, quadmask d,
                                            quadmask e, quadmask f)
{
    const __m128i ab = _mm_packs_epi32(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b));
    const __m128i cd = _mm_packs_epi32(reinterpret_cast<__m128i>(c), reinterpret_cast<__m128i>(d));
    const __m128i ef = _mm_packs_epi32(reinterpret_cast<__m128i>(e), reinterpret_cast<__m128i>(f));
    const __m128i abcd = _mm_packs_epi16(ab, cd), efef = _mm_packs_epi16(ef, ef);
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i full = _mm_or_si128(_mm_cmpeq_epi32(abcd, ones), _mm_cmpeq_epi32(efef, ones));
    return _mm_movemask_epi8(full) != 0;
}

// Cuts face f, which crosses the near plane (a vertex at or behind it, one
// in front), into one or two faces in front of it at out[m + 1..]; returns
// the new count. Out of line: few faces cross the plane, and the loop over
// all of them keeps its registers.
[[gnu::noinline]] int cut(const facerec& f, std::span<facerec> out, int m, float near)
{
    vertex v[3] = {{f.x1, f.y1, f.z1}, {f.x2, f.y2, f.z2}, {f.x3, f.y3, f.z3}};
    // Selection sort by depth; of equal depths the earlier vertex stays
    // first. s is the parity of the permutation: the sorted triangle winds
    // like the input when s is +1.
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
    return m;
}

// The clipping made for each path; its steps are inlined into both, so
// that they are made in the registers of the path.
[[gnu::always_inline]] inline int clipfaces(std::span<const facerec> in, int n,
                                            std::span<facerec> out, float near, float far, float hf,
                                            float vf)
{
    int m = 0;
    for (int i = 1; i <= n; i++) {
        const facerec& f = in[i];
        const coords c = coordsof(f);

        // Wholly outside one plane. At the side planes a vertex must lie
        // strictly outside; at the near and far planes one on the plane
        // counts as outside.
        if (anyevery(c.z <= near, c.z >= far, c.x > c.z * vf, c.y > c.z * hf, c.z * -vf > c.x,
                     c.z * -hf > c.y))
            continue;

        if (every(c.z > near))
            out[++m] = f;
        else
            m = cut(f, out, m, near);
    }
    return m;
}

int clipbaseline(std::span<const facerec> in, int n, std::span<facerec> out, float near, float far,
                 float hf, float vf)
{
    return clipfaces(in, n, out, near, far, hf, vf);
}

[[gnu::target("avx2")]] int clipavx2(std::span<const facerec> in, int n, std::span<facerec> out,
                                     float near, float far, float hf, float vf)
{
    return clipfaces(in, n, out, near, far, hf, vf);
}

}  // namespace

int fclip(std::span<const facerec> in, int n, std::span<facerec> out, float near, float far,
          float hf, float vf)
{
    return (activecodepath() == codepath::baseline ? clipbaseline : clipavx2)(in, n, out, near, far,
                                                                              hf, vf);
}
