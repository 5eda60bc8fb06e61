#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include "render/rasterpath.h"
#include "render/render.h"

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

// ---- Eight lanes at a time --------------------------------------------------
//
// GCC's generic vectors: one AVX2 register in the AVX2 path, two SSE2
// registers in the baseline path. Every lane forms exactly the expression
// that the rule forms for its one pixel or column, in the same order and
// precision, so a lane's result is the rule's to the last bit; only which
// pixels are visited together changes, and no pixel is visited twice for
// one face.
// The helpers that take or give these vectors are always inlined, so no
// vector crosses a call and GCC's note on the calling convention for
// 32-byte vectors without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
constexpr int lanes = 8;
using f8 = float __attribute__((vector_size(32)));
using i8 = int32_t __attribute__((vector_size(32)));
using h8 = uint16_t __attribute__((vector_size(16)));

constexpr i8 iota = {0, 1, 2, 3, 4, 5, 6, 7};

// One value in every lane, as a broadcast.
[[gnu::always_inline]] inline f8 splat(float v)
{
    const f8 one = {v};
    return __builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0);
}

[[gnu::always_inline]] inline i8 splat(int32_t v)
{
    const i8 one = {v};
    return __builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0);
}

[[gnu::always_inline]] inline f8 tofloat(i8 v)
{
    return __builtin_convertvector(v, f8);
}

// ftoi lane by lane: in-range values truncate toward zero, a NaN or a
// value outside the 32-bit range gives -2147483648.
[[gnu::always_inline]] inline i8 truncate(f8 v)
{
    const i8 inrange = (v >= -2147483648.0f) & (v < 2147483648.0f);
    const i8 t = __builtin_convertvector(inrange ? v : f8{}, i8);
    return inrange ? t : splat(INT32_MIN);
}

// A mask of 32-bit lanes (each 0 or -1) as the same mask in 16 bits: a
// saturating pack, which SSE2 has, of its two halves.
[[gnu::always_inline]] inline h8 narrow(i8 mask)
{
    using i4 = int32_t __attribute__((vector_size(16)));
    const i4 lo = __builtin_shufflevector(mask, mask, 0, 1, 2, 3);
    const i4 hi = __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    return (h8)_mm_packs_epi32((__m128i)lo, (__m128i)hi);
}

template <class V, class T>
[[gnu::always_inline]] inline V loadv(const T* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V, class T>
[[gnu::always_inline]] inline void storev(T* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// Where one frame draws. distmin and colour share a column-major layout:
// the pixel at row k, column j is entry 1 + k + j H of both, so the rows of
// one column lie next to each other.
struct target {
    SDL_Surface* screen;
    float* distmin;
    uint16_t* colour;  // the winning face's pixel; read only where distmin moved
    int w, h, halfw, halfh;
    float cw, ch, d, p, f;
    uint16_t bg;
};

// One window of eight rows of a column from entry `at` on, R their row
// offsets: where the face is nearer than what the window holds, among the
// lanes of `mine`, it takes the depth and the colour. In a long span whole
// windows win or lose together, deep in a scene they mostly lose, and a
// window that loses everywhere need store nothing; in short spans that
// test would be a guess that often fails.
template <bool longspan>
[[gnu::always_inline]] inline void fillwindow(float* dist, uint16_t* colour, f8 R, i8 mine,
                                              f8 As, f8 T, f8 C, f8 Di, h8 pixel)
{
    const f8 v = Di * ((R * As + T) + C);
    const f8 nearest = loadv<f8>(dist);
    const i8 wins = mine & (v > nearest);
    const h8 take = narrow(wins);
    if (longspan && _mm_movemask_epi8((__m128i)take) == 0)
        return;
    storev(dist, wins ? v : nearest);
    storev(colour, (pixel & take) | (loadv<h8>(colour) & ~take));
}

// Rows klo..khi (within 0..H-1) of the column that starts at entry `col`,
// with T = S Bs for the column. The row offsets R are whole numbers well
// within float's exact range, so stepping them by 8 gives each exactly. A
// window that would reach past the column's end is moved back, and its
// rows that an earlier window held are masked off.
// Rows klo..khi (within 0..H-1) of one column. The row offsets R are whole
// numbers well within float's exact range, so stepping them by 8 gives each
// exactly. A window that would reach past the column's end is moved back,
// and its rows that an earlier window held are masked off.
template <bool longspan>
[[gnu::always_inline]] inline void fillrows(const target& t, float* dist, uint16_t* colour,
                                            int klo, int khi, f8 As, f8 T, f8 C, f8 Di,
                                            h8 pixel)
{
    i8 row = splat(klo) + iota;
    f8 R = tofloat(row - t.halfh);
    const i8 last = splat(khi);
    for (int k = klo; k <= khi; k += lanes) {
        if (k <= t.h - lanes) {
            fillwindow<longspan>(dist + k, colour + k, R, row <= last, As, T, C, Di, pixel);
        } else {
            const int back = k - (t.h - lanes);
            const i8 moved = row - back;
            fillwindow<longspan>(dist + k - back, colour + k - back, R - static_cast<float>(back),
                                 (moved >= k) & (moved <= last), As, T, C, Di, pixel);
        }
        row += lanes;
        R += static_cast<float>(lanes);
    }
}

// Rows klo..khi of the column that starts at entry `col`, with T = S Bs
// for the column.
[[gnu::always_inline]] inline void fillspan(const target& t, int col, int klo, int khi, f8 As,
                                            f8 T, f8 C, f8 Di, h8 pixel)
{
    constexpr int longrows = 4 * lanes;
    if (khi - klo >= longrows)
        fillrows<true>(t, t.distmin + col, t.colour + col, klo, khi, As, T, C, Di, pixel);
    else
        fillrows<false>(t, t.distmin + col, t.colour + col, klo, khi, As, T, C, Di, pixel);
}

// |v| lane by lane: the sign bit cleared.
[[gnu::always_inline]] inline f8 magnitude(f8 v)
{
    return (f8)((i8)v & 0x7fffffff);
}

// edgeslope lane by lane.
[[gnu::always_inline]] inline f8 edgeslopes(f8 da, f8 db)
{
    return magnitude(db) > 0.0f ? da / db : splat(slopeinf);
}

// The set-up of up to eight faces at once, lane by lane, each lane in the
// order and precision of the rules for one face: plane, one-sided test,
// shade, colour components, projection, sort, column range and slopes.
struct faceplans {
    float As[lanes], Bs[lanes], C[lanes], Di[lanes];
    float a1[lanes], b1[lanes], a2[lanes], b2[lanes];
    float s12[lanes], s13[lanes], s23[lanes];
    float shade[lanes];
    int32_t drawn[lanes];  // -1 where the face passes the one-sided test
    int32_t jlo[lanes], jhi[lanes];
    int32_t r[lanes], g[lanes], b[lanes];
};

// Faces f[0 .. count - 1], count at most eight; lanes beyond count repeat
// the first face and are never used.
[[gnu::always_inline]] inline void planfaces(const target& t, const facerec* f, int count,
                                             faceplans& out)
{
    f8 x1, y1, z1, x2, y2, z2, x3, y3, z3;
    i8 red, green, blue, onesided;
    for (int l = 0; l < lanes; l++) {
        const facerec& fc = f[l < count ? l : 0];
        x1[l] = fc.x1, y1[l] = fc.y1, z1[l] = fc.z1;
        x2[l] = fc.x2, y2[l] = fc.y2, z2[l] = fc.z2;
        x3[l] = fc.x3, y3[l] = fc.y3, z3[l] = fc.z3;
        red[l] = fc.red, green[l] = fc.green, blue[l] = fc.blue, onesided[l] = fc.onesided;
    }

    // findplan, lane by lane.
    const f8 ex = x1 - x2, ey = y1 - y2, ez = z1 - z2;
    const f8 gx = x1 - x3, gy = y1 - y3, gz = z1 - z3;
    const f8 A = ey * gz - gy * ez;
    const f8 B = gx * ez - ex * gz;
    const f8 C = ex * gy - gx * ey;
    const f8 D = (A * x1 + B * y1) + C * z1;
    storev(out.As, A * t.p);
    storev(out.Bs, B * t.p);
    storev(out.C, C);
    storev(out.Di, 1.0f / D);
    // The eye at the origin sees the front when D >= 0.
    storev(out.drawn, ~((onesided != 0) & (D < 0.0f)));

    // faceshade, lane by lane: double where it widens, then clamped as
    // std::clamp does (a NaN stays).
    using d8 = double __attribute__((vector_size(64)));
    const f8 n = (A * A + B * B) + C * C;
    const d8 Aw = __builtin_convertvector(A, d8);
    const f8 q = __builtin_convertvector(
        (Aw * (Aw * shadeup) + __builtin_convertvector(C * C, d8)) / __builtin_convertvector(n, d8),
        f8);
    f8 shade = __builtin_convertvector(__builtin_convertvector(q, d8) * shadegain + shadebase, f8);
    shade = shade < 0.0f ? splat(0.0f) : shade;
    shade = 1.0f < shade ? splat(1.0f) : shade;
    storev(out.shade, shade);
    storev(out.r, truncate(tofloat(red) * shade));
    storev(out.g, truncate(tofloat(green) * shade));
    storev(out.b, truncate(tofloat(blue) * shade));

    const f8 nd = splat(-t.d);
    f8 a1 = (x1 * nd) / z1, b1 = (y1 * nd) / z1;
    f8 a2 = (x2 * nd) / z2, b2 = (y2 * nd) / z2;
    f8 a3 = (x3 * nd) / z3, b3 = (y3 * nd) / z3;

    // Sort by b: v1 is the rightmost on the screen, v3 the leftmost; equal
    // values keep their order.
    const auto order = [](f8& a, f8& b, f8& c, f8& e) {  // (a, b) after (c, e) when b > e
        const i8 swap = b > e;
        const f8 a0 = a, b0 = b;
        a = swap ? c : a, b = swap ? e : b;
        c = swap ? a0 : c, e = swap ? b0 : e;
    };
    order(a2, b2, a3, b3);
    order(a1, b1, a2, b2);
    order(a2, b2, a3, b3);

    // Truncation toward zero, then clamps to the screen. Bounds are signed:
    // a face wholly off one edge has a negative bound, which must not wrap
    // into a full-width or full-height span.
    const i8 jlo = truncate((t.cw - b3) + 1.0f);
    const i8 jhi = truncate(t.cw - b1);
    storev(out.jlo, jlo < 0 ? splat(0) : jlo);
    storev(out.jhi, jhi >= t.w ? splat(t.w - 1) : jhi);

    storev(out.s12, edgeslopes(a2 - a1, b2 - b1));
    storev(out.s13, edgeslopes(a3 - a1, b3 - b1));
    storev(out.s23, edgeslopes(a3 - a2, b3 - b2));
    storev(out.a1, a1);
    storev(out.b1, b1);
    storev(out.a2, a2);
    storev(out.b2, b2);
}

// Draws the face of lane l of `plan`.
[[gnu::always_inline]] inline void drawface(const target& t, facerec& fc, const faceplans& plan,
                                            int l)
{
    fc.shade = plan.shade[l];
    fc.pixel = static_cast<uint16_t>(SDL_MapRGB(t.screen->format,
                                                static_cast<uint8_t>(plan.r[l]),
                                                static_cast<uint8_t>(plan.g[l]),
                                                static_cast<uint8_t>(plan.b[l])));

    const float a1 = plan.a1[l], b1 = plan.b1[l], a2 = plan.a2[l], b2 = plan.b2[l];
    const float s12 = plan.s12[l], s13 = plan.s13[l], s23 = plan.s23[l], Bs = plan.Bs[l];
    const int jlo = plan.jlo[l], jhi = plan.jhi[l];
    const f8 As = splat(plan.As[l]), C = splat(plan.C[l]), Di = splat(plan.Di[l]);
    const h8 pixel = h8{} + fc.pixel;
    // Eight columns at a time: their edge rows, row ranges and T.
    for (int j0 = jlo; j0 <= jhi; j0 += lanes) {
        const i8 S = t.halfw - (splat(j0) + iota);  // the columns' b
        const f8 Sf = tofloat(S);
        const f8 upper = a1 + (Sf - b1) * s12;
        const f8 lower = a2 + (Sf - b2) * s23;
        const f8 e1 = b2 > Sf ? upper : lower;
        const f8 e2 = a1 + (Sf - b1) * s13;
        const i8 swap = e1 > e2;
        i8 klo = truncate(t.ch + (swap ? e2 : e1)) + 1;
        i8 khi = truncate(t.ch + (swap ? e1 : e2));
        klo = klo < 0 ? 0 : klo;
        khi = khi >= t.h ? t.h - 1 : khi;
        // 1/z on the ray through a pixel is linear in its offsets: no
        // division per pixel.
        const f8 T = Sf * Bs;
        const int count = std::min(lanes, jhi - j0 + 1);
        for (int c = 0; c < count; c++)
            fillspan(t, 1 + (j0 + c) * t.h, klo[c], khi[c], As, splat(T[c]), C, Di, pixel);
    }
}

inline void putpixel(SDL_Surface* screen, int k, int j, uint16_t value)
{
    auto* row = static_cast<uint8_t*>(screen->pixels) + static_cast<ptrdiff_t>(k) * screen->pitch;
    std::memcpy(row + 2 * j, &value, sizeof value);
}

// Eight rows by eight columns of the screen from the column-major colour
// buffer, turned from columns into rows on the way (interleaving 16-, then
// 32-, then 64-bit pieces).
[[gnu::always_inline]] inline void showblock(const target& t, uint8_t* out, ptrdiff_t pitch,
                                             int k0, int j0)
{
    h8 x[lanes];
#pragma GCC unroll 8
    for (int c = 0; c < lanes; c++)
        x[c] = loadv<h8>(t.colour + 1 + k0 + static_cast<size_t>(j0 + c) * t.h);
    h8 y[lanes];
#pragma GCC unroll 4
    for (int c = 0; c < lanes; c += 2) {
        y[c] = __builtin_shufflevector(x[c], x[c + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        y[c + 1] = __builtin_shufflevector(x[c], x[c + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    // y[2m]: rows 0-3 of columns 2m and 2m + 1; y[2m + 1]: rows 4-7.
#pragma GCC unroll 2
    for (int q = 0; q < 2; q++)
#pragma GCC unroll 2
        for (int m = 0; m < 2; m++) {
            const h8 a = y[4 * m + q], b = y[4 * m + q + 2];
            x[4 * q + 2 * m] = __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11);
            x[4 * q + 2 * m + 1] = __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15);
        }
    // x[4q + 2m], x[4q + 2m + 1]: rows 4q + 0, 1 and 4q + 2, 3 of columns
    // 4m .. 4m + 3.
    out += k0 * pitch + 2 * j0;
#pragma GCC unroll 2
    for (int q = 0; q < 2; q++)
#pragma GCC unroll 2
        for (int r = 0; r < 2; r++) {
            const h8 a = x[4 * q + r], b = x[4 * q + r + 2];
            const int row = 4 * q + 2 * r;
            storev(out + row * pitch, __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11));
            storev(out + (row + 1) * pitch,
                   __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15));
        }
}

// Entries 0 to count - 1 of p to v, eight at a time.
template <class V, class T>
[[gnu::always_inline]] inline void fillentries(T* p, size_t count, T v)
{
    const V all = V{} + v;
    size_t e = 0;
    for (; e + lanes <= count; e += lanes)
        storev(p + e, all);
    for (; e < count; e++)
        p[e] = v;
}

[[gnu::always_inline]] inline void drawframe(const target& t, std::span<facerec> faces, int n)
{
    // Every pixel starts in the background colour and keeps it unless a
    // face wins it: what the screen shows where distmin still holds 1/far.
    fillentries<h8>(t.colour, static_cast<size_t>(t.w) * t.h + 2, t.bg);

    for (int i = 1; i <= n; i += lanes) {
        const int count = std::min(lanes, n - i + 1);
        faceplans plan;
        planfaces(t, &faces[i], count, plan);
        for (int l = 0; l < count; l++)
            if (plan.drawn[l])
                drawface(t, faces[i + l], plan, l);
    }

    uint8_t* const pixels = static_cast<uint8_t*>(t.screen->pixels);
    const ptrdiff_t pitch = t.screen->pitch;
    const int rows = t.h - t.h % lanes, cols = t.w - t.w % lanes;
    for (int k0 = 0; k0 < rows; k0 += lanes)
        for (int j0 = 0; j0 < cols; j0 += lanes)
            showblock(t, pixels, pitch, k0, j0);
    for (int k = 0; k < t.h; k++)
        for (int j = k < rows ? cols : 0; j < t.w; j++)
            putpixel(t.screen, k, j, t.colour[1 + k + static_cast<size_t>(j) * t.h]);
}

void resetdepth(std::span<float> distmin, size_t entries, float f)
{
    fillentries<f8>(distmin.data(), entries, f);
}

void framebaseline(const target& t, std::span<facerec> faces, int n)
{
    drawframe(t, faces, n);
}

[[gnu::target("avx2")]] void frameavx2(const target& t, std::span<facerec> faces, int n)
{
    drawframe(t, faces, n);
}

rasterpath widest()
{
    return __builtin_cpu_supports("avx2") ? rasterpath::avx2 : rasterpath::baseline;
}

rasterpath chosen = widest();

}  // namespace

std::vector<rasterpath> rasterpaths()
{
    if (widest() == rasterpath::avx2)
        return {rasterpath::baseline, rasterpath::avx2};
    return {rasterpath::baseline};
}

void userasterpath(rasterpath path)
{
    chosen = path;
}

bool displaysdl(SDL_Surface* screen, std::span<facerec> faces, int n, std::span<float> distmin,
                unsigned W, unsigned H, float d, float far, bgcolour bg)
{
    // Made on the first call, grown for a larger screen, kept to the end of
    // the process: no allocation per frame.
    static std::vector<uint16_t> colour;
    if (colour.size() < W * H + 2)
        colour.resize(W * H + 2);

    const float f = 1 / far;  // every entry starts at 1/far: nothing at or beyond far is drawn
    resetdepth(distmin, W * H + 2, f);
    const float p = 1 / -d;

    const bool mustlock = SDL_MUSTLOCK(screen);
    if (mustlock && SDL_LockSurface(screen) < 0) {
        std::printf("Can't lock screen: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }

    const int w = static_cast<int>(W), h = static_cast<int>(H);
    const target t{screen, distmin.data(), colour.data(), w, h, w / 2, h / 2,
                   static_cast<float>(w / 2), static_cast<float>(h / 2), d, p, f, bg.pixel};
    (chosen == rasterpath::avx2 ? frameavx2 : framebaseline)(t, faces, n);

    if (mustlock)
        SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    return true;
}
