// Allegro 4's software 3D: flat triangles through its float z-buffer into
// a 16-bit memory bitmap; no display.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench.h"
#include "bench/forked.h"

namespace {

constexpr float focal = 160;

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
        clear_zbuffer(zbuffer, 1 / benchfar);  // Allegro keeps 1/z: nothing beyond far
        for (size_t i = 1; i < faces.size(); i++) {
            const facerec& f = faces[i];
            if (load.nearclipped)
                clipped(f, load.near);
            else
                draw(f);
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

private:
    void draw(const facerec& f)
    {
        V3D_f a = project(f.x1, f.y1, f.z1, f.pixel);
        V3D_f b = project(f.x2, f.y2, f.z2, f.pixel);
        V3D_f c = project(f.x3, f.y3, f.z3, f.pixel);
        triangle3d_f(bitmap, POLYTYPE_FLAT | POLYTYPE_ZBUF, nullptr, &a, &b, &c);
    }

    // Cuts the face to Allegro's view pyramid (x and y within z, in its own
    // axes: x right, y down) and its depth range, then draws the polygon.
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
        const int n = clip3d_f(POLYTYPE_FLAT, near, benchfar, 3,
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
