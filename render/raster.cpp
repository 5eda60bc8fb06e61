#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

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

// Double where the formula widens, single where it stores: q and the result
// are rounded to float, C*C is a float product. Do not regroup. Inlined,
// like every helper of a frame, so that the AVX2 path holds no call into
// code of the baseline encoding, which costs a stall on every switch.
[[gnu::always_inline]] inline float faceshade(float A, float B, float C)
{
    const float n = (A * A + B * B) + C * C;
    const float q = static_cast<float>((A * (A * shadeup) + C * C) / n);
    return std::clamp(static_cast<float>(q * shadegain + shadebase), 0.0f, 1.0f);
}

// Rows per unit of b from one vertex to another; a run that is 0 or not a
// number is not divided by.
[[gnu::always_inline]] inline float edgeslope(float da, float db)
{
    return std::fabs(db) > 0.0f ? da / db : slopeinf;
}

// Screen offsets of a vertex: row H/2 + a, column W/2 - b.
struct spot {
    float a, b;
};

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
using i16x16 = int16_t __attribute__((vector_size(32)));

constexpr i8 iota = {0, 1, 2, 3, 4, 5, 6, 7};

[[gnu::always_inline]] inline f8 splat(float v)
{
    return f8{} + v;
}

[[gnu::always_inline]] inline i8 splat(int32_t v)
{
    return i8{} + v;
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
// lanes of `mine`, it takes the depth and the colour.
[[gnu::always_inline]] inline void fillwindow(float* dist, uint16_t* colour, f8 R, i8 mine,
                                              f8 As, f8 T, f8 C, f8 Di, h8 pixel)
{
    const f8 v = Di * ((R * As + T) + C);
    const f8 nearest = loadv<f8>(dist);
    const i8 wins = mine & (v > nearest);
    storev(dist, wins ? v : nearest);
    // The low halves of the 32-bit lanes of the mask: a 16-bit mask.
    const i16x16 halves = (i16x16)wins;
    const h8 take = (h8)__builtin_shufflevector(halves, halves, 0, 2, 4, 6, 8, 10, 12, 14);
    storev(colour, (pixel & take) | (loadv<h8>(colour) & ~take));
}

// Rows klo..khi (within 0..H-1) of the column that starts at entry `col`,
// with T = S Bs for the column. The row offsets R are whole numbers well
// within float's exact range, so stepping them by 8 gives each exactly.
// The last window never reaches past the column's end: it is moved back,
// and its rows that an earlier window held are masked off.
[[gnu::always_inline]] inline void fillspan(const target& t, int col, int klo, int khi, f8 As,
                                            f8 T, f8 C, f8 Di, h8 pixel)
{
    float* dist = t.distmin + col;
    uint16_t* colour = t.colour + col;
    int k = klo;
    f8 R = tofloat(splat(klo - t.halfh) + iota);
    for (; k + lanes - 1 <= khi; k += lanes, R += static_cast<float>(lanes))
        fillwindow(dist + k, colour + k, R, splat(-1), As, T, C, Di, pixel);
    if (k <= khi) {
        const int at = std::min(k, t.h - lanes);
        const i8 row = splat(at) + iota;
        fillwindow(dist + at, colour + at, tofloat(row - t.halfh), (row >= k) & (row <= khi), As,
                   T, C, Di, pixel);
    }
}

[[gnu::always_inline]] inline void drawface(const target& t, facerec& fc, std::span<facerec> faces,
                                            int i)
{
    float A, B, C, D;
    findplan(faces, i, A, B, C, D);
    const float As = A * t.p, Bs = B * t.p, Di = 1 / D;

    // The eye at the origin sees the front when D >= 0.
    if (fc.onesided != 0 && D < 0)
        return;

    fc.shade = faceshade(A, B, C);
    const int32_t r = ftoi(fc.red * fc.shade);
    const int32_t g = ftoi(fc.green * fc.shade);
    const int32_t b = ftoi(fc.blue * fc.shade);
    fc.pixel = static_cast<uint16_t>(SDL_MapRGB(t.screen->format, static_cast<uint8_t>(r),
                                                static_cast<uint8_t>(g), static_cast<uint8_t>(b)));

    const float d = t.d;
    spot v1{(fc.x1 * -d) / fc.z1, (fc.y1 * -d) / fc.z1};
    spot v2{(fc.x2 * -d) / fc.z2, (fc.y2 * -d) / fc.z2};
    spot v3{(fc.x3 * -d) / fc.z3, (fc.y3 * -d) / fc.z3};

    // Sort by b: v1 is the rightmost on the screen, v3 the leftmost; equal
    // values keep their order.
    if (v2.b > v3.b)
        std::swap(v2, v3);
    if (v1.b > v2.b)
        std::swap(v1, v2);
    if (v2.b > v3.b)
        std::swap(v2, v3);

    // Truncation toward zero, then clamps to the screen. Bounds are signed:
    // a face wholly off one edge has a negative bound, which must not wrap
    // into a full-width or full-height span.
    int jlo = ftoi((t.cw - v3.b) + 1);
    int jhi = ftoi(t.cw - v1.b);
    if (jlo < 0)
        jlo = 0;
    if (jhi >= t.w)
        jhi = t.w - 1;

    const float s12 = edgeslope(v2.a - v1.a, v2.b - v1.b);
    const float s13 = edgeslope(v3.a - v1.a, v3.b - v1.b);
    const float s23 = edgeslope(v3.a - v2.a, v3.b - v2.b);

    const f8 As8 = splat(As), C8 = splat(C), Di8 = splat(Di);
    const h8 pixel = {fc.pixel, fc.pixel, fc.pixel, fc.pixel,
                      fc.pixel, fc.pixel, fc.pixel, fc.pixel};
    // Eight columns at a time: their edge rows, row ranges and T.
    for (int j0 = jlo; j0 <= jhi; j0 += lanes) {
        const i8 S = t.halfw - (splat(j0) + iota);  // the columns' b
        const f8 Sf = tofloat(S);
        const f8 upper = splat(v1.a) + (Sf - v1.b) * s12;
        const f8 lower = splat(v2.a) + (Sf - v2.b) * s23;
        const f8 e1 = splat(v2.b) > Sf ? upper : lower;
        const f8 e2 = splat(v1.a) + (Sf - v1.b) * s13;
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
            fillspan(t, 1 + (j0 + c) * t.h, klo[c], khi[c], As8, splat(T[c]), C8, Di8, pixel);
    }
}

inline void putpixel(SDL_Surface* screen, int k, int j, uint16_t value)
{
    auto* row = static_cast<uint8_t*>(screen->pixels) + static_cast<ptrdiff_t>(k) * screen->pitch;
    std::memcpy(row + 2 * j, &value, sizeof value);
}

inline uint16_t shown(const target& t, size_t at)
{
    return t.distmin[at] == t.f ? t.bg : t.colour[at];
}

// Eight rows by eight columns of the screen from the column-major buffers:
// every pixel that still holds exactly 1/far gets the background, the rest
// the face that won it; then the block turns from columns into rows.
[[gnu::always_inline]] inline void showblock(const target& t, int k0, int j0)
{
    h8 x[lanes];
    for (int c = 0; c < lanes; c++) {
        const size_t at = 1 + k0 + static_cast<size_t>(j0 + c) * t.h;
        const i8 untouched = loadv<f8>(t.distmin + at) == t.f;
        const h8 bg = {t.bg, t.bg, t.bg, t.bg, t.bg, t.bg, t.bg, t.bg};
        x[c] = __builtin_convertvector(untouched, h8) ? bg : loadv<h8>(t.colour + at);
    }
    using sel = int16_t __attribute__((vector_size(16)));
    constexpr sel lo16 = {0, 8, 1, 9, 2, 10, 3, 11}, hi16 = {4, 12, 5, 13, 6, 14, 7, 15};
    constexpr sel lo32 = {0, 1, 8, 9, 2, 3, 10, 11}, hi32 = {4, 5, 12, 13, 6, 7, 14, 15};
    constexpr sel lo64 = {0, 1, 2, 3, 8, 9, 10, 11}, hi64 = {4, 5, 6, 7, 12, 13, 14, 15};
    h8 a[lanes], b[lanes];
    for (int c = 0; c < lanes; c += 2) {
        a[c / 2] = __builtin_shuffle(x[c], x[c + 1], lo16);
        a[c / 2 + 4] = __builtin_shuffle(x[c], x[c + 1], hi16);
    }
    // a[0..3]: rows 0-3 of column pairs (0,1) .. (6,7); a[4..7]: rows 4-7.
    for (int half = 0; half < lanes; half += 4) {
        b[half] = __builtin_shuffle(a[half], a[half + 1], lo32);
        b[half + 1] = __builtin_shuffle(a[half], a[half + 1], hi32);
        b[half + 2] = __builtin_shuffle(a[half + 2], a[half + 3], lo32);
        b[half + 3] = __builtin_shuffle(a[half + 2], a[half + 3], hi32);
    }
    // b[half + 0/1]: rows (0,1)/(2,3) of columns 0-3, b[half + 2/3]: of columns 4-7.
    auto* row0 = static_cast<uint8_t*>(t.screen->pixels) + static_cast<ptrdiff_t>(k0) * t.screen->pitch + 2 * j0;
    for (int half = 0; half < lanes; half += 4)
        for (int q = 0; q < 2; q++) {
            const int r = half + 2 * q;
            storev(row0 + r * t.screen->pitch, __builtin_shuffle(b[half + q], b[half + q + 2], lo64));
            storev(row0 + (r + 1) * t.screen->pitch,
                   __builtin_shuffle(b[half + q], b[half + q + 2], hi64));
        }
}

[[gnu::always_inline]] inline void drawframe(const target& t, std::span<facerec> faces, int n)
{
    for (int i = 1; i <= n; i++)
        drawface(t, faces[i], faces, i);

    const int rows = t.h - t.h % lanes, cols = t.w - t.w % lanes;
    for (int k0 = 0; k0 < rows; k0 += lanes)
        for (int j0 = 0; j0 < cols; j0 += lanes)
            showblock(t, k0, j0);
    for (int k = 0; k < t.h; k++)
        for (int j = k < rows ? cols : 0; j < t.w; j++)
            putpixel(t.screen, k, j, shown(t, 1 + k + static_cast<size_t>(j) * t.h));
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
    std::fill_n(distmin.begin(), W * H + 2, f);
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
