// Allegro 4's software 3D: flat triangles through its float z-buffer into
// a 16-bit memory bitmap; no display.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bench/bench.h"
#include "bench/forked.h"

namespace {

// Allegro steps a triangle's edges in 16.16 fixed point, which holds screen
// coordinates below 32768 only. The lists are cut at the near plane
// already, as ours needs them, but a vertex close to the eye and off to one
// side still projects far beyond that; such a face (about 3% of the faces
// drawn on the bundled track's lap, none of the synthetic ones) is first
// cut to the view pyramid by Allegro's own clip3d_f. Every other face is
// drawn as it is, as ours draws it. The reach leaves the edges' sums room
// within the range.
constexpr float fixedreach = 8192;

int registerexit(void (*f)())
{
    return std::atexit(f);
}

// Allegro draws in screen coordinates: the projection is ours, column
// 160 + 160y/z and row 120 - 160x/z; its z-buffer takes the camera depth.
V3D_f project(float x, float y, float z, int colour)
{
    V3D_f v{};
    v.x = benchw / 2 + focal * y / z;
    v.y = benchh / 2 - focal * x / z;
    v.z = z;
    v.c = colour;
    return v;
}

class allegrorenderer : public renderer {
public:
    explicit allegrorenderer(const std::vector<workload>& given) : loads(given)
    {
        if (install_allegro(SYSTEM_NONE, &errno, registerexit) != 0) {
            std::fputs("rasterbench: Allegro did not start\n", stderr);
            std::exit(1);
        }
        set_color_depth(16);
        bitmap = create_bitmap_ex(16, benchw, benchh);
        zbuffer = bitmap ? create_zbuffer(bitmap) : nullptr;
        if (!zbuffer) {
            std::fputs("rasterbench: no Allegro bitmap\n", stderr);
            std::exit(1);
        }
        set_zbuffer(zbuffer);
    }
    ~allegrorenderer() override
    {
        destroy_zbuffer(zbuffer);
        destroy_bitmap(bitmap);
    }

    double frame(int w, int list) override
    {
        const workload& load = loads[w];
        const facelist& faces = load.lists[list];
        const auto start = std::chrono::steady_clock::now();
        clear_to_color(bitmap, benchbg);
        // Allegro keeps 1/z, as ours does, and starts it at 1/far as ours
        // does: nothing at or beyond the far distance is drawn.
        clear_zbuffer(zbuffer, 1 / benchfar);
        for (size_t i = 1; i < faces.size(); i++) {
            const facerec& f = faces[i];
            // Ours skips a one-sided face seen from behind; Allegro skips
            // it by the same test, on the same plane.
            if (f.onesided) {
                float A, B, C, D;
                findplan(faces, static_cast<int>(i), A, B, C, D);
                if (D < 0)
                    continue;
            }
            // f.pixel is the colour ours gave the face in its last frame:
            // ours works out each face's shade and maps its colour inside
            // its timing, Allegro is handed the result.
            V3D_f a = project(f.x1, f.y1, f.z1, f.pixel);
            V3D_f b = project(f.x2, f.y2, f.z2, f.pixel);
            V3D_f c = project(f.x3, f.y3, f.z3, f.pixel);
            if (infixed(a) && infixed(b) && infixed(c))
                triangle3d_f(bitmap, POLYTYPE_FLAT | POLYTYPE_ZBUF, nullptr, &a, &b, &c);
            else
                clipped(f, load.near);
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

    picture shot() override
    {
        picture p(benchw * benchh);
        for (int row = 0; row < benchh; row++)
            std::memcpy(&p[row * benchw], bitmap->line[row], benchw * sizeof p[0]);
        return p;
    }
    uint64_t digest() override
    {
        return digestof(reinterpret_cast<const uint16_t*>(bitmap->line[0]),
                        bitmap->line[1] - bitmap->line[0]);
    }

private:
    // True when a projected vertex lies within the reach of fixed point (a
    // NaN does not).
    static bool infixed(const V3D_f& v)
    {
        return std::fabs(v.x - benchw / 2) <= fixedreach &&
               std::fabs(v.y - benchh / 2) <= fixedreach;
    }

    // Cuts the face to Allegro's view pyramid (x and y within z, in its own
    // axes: x right, y down) in front of the near plane, then draws the
    // polygon. Like ours, it cuts nothing at the far distance, where the
    // z-buffer's start value stops the pixels beyond.
    void clipped(const facerec& f, float near)
    {
        V3D_f in[3] = {{f.y1, -f.x1, f.z1, 0, 0, f.pixel},
                       {f.y2, -f.x2, f.z2, 0, 0, f.pixel},
                       {f.y3, -f.x3, f.z3, 0, 0, f.pixel}};
        V3D_f* vin[maxverts] = {&in[0], &in[1], &in[2]};
        V3D_f out[maxverts], tmp[maxverts];
        V3D_f* vout[maxverts];
        V3D_f* vtmp[maxverts];
        for (int k = 0; k < maxverts; k++)
            vout[k] = &out[k], vtmp[k] = &tmp[k];
        int outside[maxverts];
        const int n = clip3d_f(POLYTYPE_FLAT, near, std::numeric_limits<float>::max(), 3,
                               const_cast<const V3D_f**>(vin), vout, vtmp, outside);
        if (n < 3)
            return;
        for (int k = 0; k < n; k++) {
            V3D_f& v = *vout[k];
            v.x = benchw / 2 + focal * v.x / v.z;
            v.y = benchh / 2 + focal * v.y / v.z;
        }
        polygon3d_f(bitmap, POLYTYPE_FLAT | POLYTYPE_ZBUF, nullptr, n, vout);
    }

    static constexpr int maxverts = 12;  // a triangle cut by six planes has at most nine corners
    const std::vector<workload>& loads;
    BITMAP* bitmap = nullptr;
    ZBUFFER* zbuffer = nullptr;
};

}  // namespace

std::unique_ptr<renderer> makeallegro(const std::vector<workload>& loads)
{
    return forkrenderer([&loads] { return std::make_unique<allegrorenderer>(loads); });
}
