// The rasterizer's scalar form, step by step: every value formed in the
// order and precision that the vector paths keep lane by lane, one face,
// column and pixel at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "raster_reference.h"

namespace {

// Brightness of a face from its normal N = (A, B, C):
// shadebase + shadegain (shadeup A^2 + C^2) / |N|^2, limited to 0..1. The
// depth component counts in full, the vertical a quarter, the lateral not
// at all.
constexpr double shadebase = 0.8;
constexpr double shadegain = 0.35;
constexpr double shadeup = 0.25;

// Stands in for the slope of an edge whose two ends share a column offset.
constexpr float slopeinf = 100000.0f;

// Double where the formula widens, single where it stores: q and the result
// are rounded to float, C*C is a float product. Do not regroup.
float faceshade(float A, float B, float C)
{
    const float n = (A * A + B * B) + C * C;
    const float q = static_cast<float>((A * (A * shadeup) + C * C) / n);
    return std::clamp(static_cast<float>(q * shadegain + shadebase), 0.0f, 1.0f);
}

// Rows per unit of b from one vertex to another; a run that is 0 or not a
// number is not divided by.
float edgeslope(float da, float db)
{
    return std::fabs(db) > 0.0f ? da / db : slopeinf;
}

// Screen offsets of a vertex: row H/2 + a, column W/2 - b.
struct spot {
    float a, b;
};

void putpixel(SDL_Surface* screen, int k, int j, uint16_t value)
{
    auto* row = static_cast<uint8_t*>(screen->pixels) + static_cast<ptrdiff_t>(k) * screen->pitch;
    std::memcpy(row + 2 * j, &value, sizeof value);
}

}  // namespace

bool directraster(SDL_Surface* screen, std::span<facerec> faces, int n, std::span<float> distmin,
                  unsigned W, unsigned H, float d, float far, bgcolour bg)
{
    const float f = 1 / far;  // every entry starts at 1/far: nothing at or beyond far is drawn
    std::fill_n(distmin.begin(), W * H + 2, f);
    const float p = 1 / -d;

    const bool mustlock = SDL_MUSTLOCK(screen);
    if (mustlock && SDL_LockSurface(screen) < 0) {
        std::printf("Can't lock screen: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }

    // Bounds are signed: a face wholly off one edge has a negative bound,
    // which must not wrap into a full-width or full-height span.
    const int w = static_cast<int>(W), h = static_cast<int>(H);
    const int halfw = w / 2, halfh = h / 2;
    const float cw = static_cast<float>(halfw), ch = static_cast<float>(halfh);

    for (int i = 1; i <= n; i++) {
        facerec& fc = faces[i];
        float A, B, C, D;
        findplan(faces, i, A, B, C, D);
        const float As = A * p, Bs = B * p, Di = 1 / D;

        // The eye at the origin sees the front when D >= 0.
        if (fc.onesided != 0 && D < 0)
            continue;

        fc.shade = faceshade(A, B, C);
        const int32_t r = ftoi(fc.red * fc.shade);
        const int32_t g = ftoi(fc.green * fc.shade);
        const int32_t b = ftoi(fc.blue * fc.shade);
        fc.pixel =
            static_cast<uint16_t>(SDL_MapRGB(screen->format, static_cast<uint8_t>(r),
                                             static_cast<uint8_t>(g), static_cast<uint8_t>(b)));

        spot v1{(fc.x1 * -d) / fc.z1, (fc.y1 * -d) / fc.z1};
        spot v2{(fc.x2 * -d) / fc.z2, (fc.y2 * -d) / fc.z2};
        spot v3{(fc.x3 * -d) / fc.z3, (fc.y3 * -d) / fc.z3};

        // Sort by b: v1 is the rightmost on the screen, v3 the leftmost;
        // equal values keep their order.
        if (v2.b > v3.b)
            std::swap(v2, v3);
        if (v1.b > v2.b)
            std::swap(v1, v2);
        if (v2.b > v3.b)
            std::swap(v2, v3);

        // Truncation toward zero, then clamps to the screen; then each end
        // moves back by the one column that rounding the differences before
        // truncating them can put it off: the columns are those whose b lies
        // in b1..b3, where the bounds are not negative.
        int jlo = ftoi((cw - v3.b) + 1);
        const float right = cw - v1.b;
        int jhi = ftoi(right);
        if (jlo < 0)
            jlo = 0;
        if (jlo > 0 && cw - static_cast<float>(jlo - 1) < v3.b)
            jlo--;
        if (right >= 0 && cw - static_cast<float>(jhi) < v1.b)
            jhi--;
        if (jhi >= w)
            jhi = w - 1;

        const float s12 = edgeslope(v2.a - v1.a, v2.b - v1.b);
        const float s13 = edgeslope(v3.a - v1.a, v3.b - v1.b);
        const float s23 = edgeslope(v3.a - v2.a, v3.b - v2.b);

        for (int j = jlo; j <= jhi; j++) {
            const int S = halfw - j;  // the column's b
            float e1 = v2.b > S ? v1.a + (S - v1.b) * s12 : v2.a + (S - v2.b) * s23;
            float e2 = v1.a + (S - v1.b) * s13;
            if (e1 > e2)
                std::swap(e1, e2);

            int klo = ftoi(ch + e1) + 1;
            int khi = ftoi(ch + e2);
            if (klo < 0)
                klo = 0;
            if (khi >= h)
                khi = h - 1;

            // 1/z on the ray through a pixel is linear in its offsets:
            // no division per pixel.
            const float T = S * Bs;
            for (int k = klo; k <= khi; k++) {
                const int R = k - halfh;
                const float v = Di * ((R * As + T) + C);
                float& nearest = distmin[1 + j + static_cast<size_t>(k) * W];
                if (v > nearest) {
                    nearest = v;
                    putpixel(screen, k, j, fc.pixel);
                }
            }
        }
    }

    // Every pixel that no face reached still holds exactly 1/far.
    for (int k = 0; k < h; k++)
        for (int j = 0; j < w; j++)
            if (distmin[1 + j + static_cast<size_t>(k) * W] == f)
                putpixel(screen, k, j, bg.pixel);

    if (mustlock)
        SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    return true;
}
