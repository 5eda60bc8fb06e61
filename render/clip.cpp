#include <algorithm>
#include <utility>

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

}  // namespace

int fclip(std::span<const facerec> in, int n, std::span<facerec> out, float near, float far,
          float hf, float vf)
{
    int m = 0;
    for (int i = 1; i <= n; i++) {
        const facerec& f = in[i];
        vertex v[3] = {{f.x1, f.y1, f.z1}, {f.x2, f.y2, f.z2}, {f.x3, f.y3, f.z3}};
        auto all = [&v](auto test) { return std::ranges::all_of(v, test); };

        // Wholly outside one plane. At the side planes a vertex must lie
        // strictly outside; at the near and far planes one on the plane
        // counts as outside.
        if (all([=](vertex p) { return p.z <= near; }) ||
            all([=](vertex p) { return p.z >= far; }) ||
            all([=](vertex p) { return p.x > p.z * vf; }) ||
            all([=](vertex p) { return p.y > p.z * hf; }) ||
            all([=](vertex p) { return p.z * -vf > p.x; }) ||
            all([=](vertex p) { return p.z * -hf > p.y; }))
            continue;

        if (all([=](vertex p) { return p.z > near; })) {
            out[++m] = f;
            continue;
        }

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
