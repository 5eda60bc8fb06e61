// The rasterizer. It follows the rules step for step, in their order and
// precision (the tests hold it to a plain transcription of them), but does
// the work in another order where no value depends on it:
// - distmin and a colour buffer of its own are laid out column by column, so
//   the rows of a column, which the rules visit one after the other, lie
//   next to each other and go several at a time through vector registers;
// - the colour buffer starts in the background colour; the last pass turns
//   it into the screen's rows, which then show exactly what the rules paint
//   (a pixel that no face won keeps the background);
// - faces are set up several at a time, one in each lane.
// Build flags forbid contraction into fused multiply-adds, and the AVX2 path
// does not enable FMA instructions at all, so every product and sum rounds
// where the code forms it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include <emmintrin.h>

#include "render/render.h"
#include "scene/simd.h"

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

// ---- Several pixels at a time -----------------------------------------------
//
// GCC's generic vectors, as wide as the path's registers: four lanes in
// SSE2 registers in the baseline path, eight in AVX2 registers in the AVX2
// path. Every lane forms exactly the expression that the rule forms for its
// one pixel, column or face, in the same order and precision, so a lane's
// result is the rule's to the last bit; only which of them are worked on
// together changes, and no pixel is visited twice for one face.
// The helpers that take or give these vectors are always inlined, so no
// vector crosses a call and GCC's note on the calling convention for
// 32-byte vectors without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int L>
struct lanes;

template <>
struct lanes<4> {
    using f = float __attribute__((vector_size(16)));
    using i = int32_t __attribute__((vector_size(16)));
    using h = uint16_t __attribute__((vector_size(8)));
    using hfull = uint16_t __attribute__((vector_size(16)));  // a whole register of 16-bit lanes
    using halff = float __attribute__((vector_size(8)));   // half the lanes,
    using halfd = double __attribute__((vector_size(16)));  // and in double
};

template <>
struct lanes<8> {
    using f = float __attribute__((vector_size(32)));
    using i = int32_t __attribute__((vector_size(32)));
    using h = uint16_t __attribute__((vector_size(16)));
    using hfull = uint16_t __attribute__((vector_size(32)));
    using halff = float __attribute__((vector_size(16)));
    using halfd = double __attribute__((vector_size(32)));
};

using h8 = lanes<8>::h;  // eight pixels of a column, the piece of the last pass

// Lanes of a vector type.
template <class V>
constexpr int width = sizeof(V) / sizeof(V{}[0]);

// The lane types of a vector of the width of V.
template <class V>
using lanesof = lanes<width<V>>;

// The index lists below are written out for each width: GCC turns only
// literal ones into single instructions (a broadcast, a half, a join).

// One value in every lane.
template <class V, class S>
[[gnu::always_inline]] inline V splat(S v)
{
    using E = std::remove_cvref_t<decltype(V{}[0])>;
    const V one = {static_cast<E>(v)};
    if constexpr (width<V> == 4)
        return __builtin_shufflevector(one, one, 0, 0, 0, 0);
    else if constexpr (width<V> == 8)
        return __builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0);
    else
        return __builtin_shuffle(one, V{});  // sixteen 16-bit lanes: a mask of lane 0
}

// 0, 1, 2, ... lane by lane.
template <class I>
[[gnu::always_inline]] inline I iota()
{
    if constexpr (width<I> == 4)
        return I{0, 1, 2, 3};
    else
        return I{0, 1, 2, 3, 4, 5, 6, 7};
}

// The low and the high half of a vector's lanes, and two halves joined.
template <class F>
[[gnu::always_inline]] inline auto lowhalf(F v)
{
    if constexpr (width<F> == 4)
        return __builtin_shufflevector(v, v, 0, 1);
    else if constexpr (width<F> == 8)
        return __builtin_shufflevector(v, v, 0, 1, 2, 3);
    else
        return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
}

template <class F>
[[gnu::always_inline]] inline auto highhalf(F v)
{
    if constexpr (width<F> == 4)
        return __builtin_shufflevector(v, v, 2, 3);
    else if constexpr (width<F> == 8)
        return __builtin_shufflevector(v, v, 4, 5, 6, 7);
    else
        return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
}

template <class HF>
[[gnu::always_inline]] inline auto join(HF lo, HF hi)
{
    if constexpr (width<HF> == 2)
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
    else
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

template <class I>
[[gnu::always_inline]] inline auto tofloat(I v)
{
    return __builtin_convertvector(v, typename lanesof<I>::f);
}

// ftoi lane by lane: in-range values truncate toward zero, a NaN or a
// value outside the 32-bit range gives -2147483648.
template <class F>
[[gnu::always_inline]] inline auto truncate(F v)
{
    using I = typename lanesof<F>::i;
    const I inrange = (v >= -2147483648.0f) & (v < 2147483648.0f);
    const I t = __builtin_convertvector(inrange ? v : F{}, I);
    return inrange ? t : splat<I>(INT32_MIN);
}

// A mask of 32-bit lanes (each 0 or -1) as the same mask in 16 bits: a
// saturating pack, which SSE2 has.
[[gnu::always_inline]] inline lanes<4>::h narrow(lanes<4>::i mask)
{
    const h8 both = (h8)_mm_packs_epi32((__m128i)mask, (__m128i)mask);
    return __builtin_shufflevector(both, both, 0, 1, 2, 3);
}

[[gnu::always_inline]] inline lanes<8>::h narrow(lanes<8>::i mask)
{
    using i4 = lanes<4>::i;
    const i4 lo = __builtin_shufflevector(mask, mask, 0, 1, 2, 3);
    const i4 hi = __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    return (h8)_mm_packs_epi32((__m128i)lo, (__m128i)hi);
}

// True when no lane of the mask is set.
[[gnu::always_inline]] inline bool none(lanes<4>::i mask)
{
    return _mm_movemask_ps((__m128)mask) == 0;
}

[[gnu::always_inline]] inline bool none(lanes<8>::i mask)
{
    return _mm_movemask_epi8((__m128i)narrow(mask)) == 0;
}

// Where one frame draws. distmin and colour share a column-major layout:
// the pixel at row k, column j is entry 1 + k + j H of both, so the rows of
// one column lie next to each other.
struct target {
    SDL_Surface* screen;
    float* distmin;
    uint16_t* colour;  // the background, or the pixel of the face that won
    int w, h, halfw, halfh;
    float cw, ch, d, p;
    uint16_t bg;
};

// One window of L rows of a column from entry `at` on, R their row offsets:
// where the face is nearer than what the window holds, among the lanes of
// `mine`, it takes the depth and the colour. In a long span whole windows
// win or lose together, deep in a scene they mostly lose, and a window that
// loses everywhere need store nothing; in short spans that test would be a
// guess that often fails.
template <int L, bool longspan>
[[gnu::always_inline]] inline void fillwindow(float* dist, uint16_t* colour,
                                              typename lanes<L>::f R, typename lanes<L>::i mine,
                                              typename lanes<L>::f As, typename lanes<L>::f T,
                                              typename lanes<L>::f C, typename lanes<L>::f Di,
                                              typename lanes<L>::h pixel)
{
    using V = lanes<L>;
    const typename V::f v = Di * ((R * As + T) + C);
    const typename V::f nearest = loadv<typename V::f>(dist);
    const typename V::i wins = mine & (v > nearest);
    if (longspan && none(wins))
        return;
    storev(dist, wins ? v : nearest);
    const typename V::h take = narrow(wins);
    storev(colour, (pixel & take) | (loadv<typename V::h>(colour) & ~take));
}

// Rows klo..khi (within 0..H-1) of one column. The row offsets R are whole
// numbers well within float's exact range, so stepping them by L gives each
// exactly. A window that would reach past the column's end is moved back,
// and its rows that an earlier window held are masked off.
template <int L, bool longspan>
[[gnu::always_inline]] inline void fillrows(const target& t, float* dist, uint16_t* colour,
                                            int klo, int khi, typename lanes<L>::f As,
                                            typename lanes<L>::f T, typename lanes<L>::f C,
                                            typename lanes<L>::f Di, typename lanes<L>::h pixel)
{
    using I = typename lanes<L>::i;
    I row = splat<I>(klo) + iota<I>();
    typename lanes<L>::f R = tofloat(row - t.halfh);
    const I last = splat<I>(khi);
    for (int k = klo; k <= khi; k += L) {
        if (k <= t.h - L) {
            fillwindow<L, longspan>(dist + k, colour + k, R, row <= last, As, T, C, Di, pixel);
        } else {
            const int back = k - (t.h - L);
            const I moved = row - back;
            fillwindow<L, longspan>(dist + k - back, colour + k - back,
                                    R - static_cast<float>(back), (moved >= k) & (moved <= last),
                                    As, T, C, Di, pixel);
        }
        row += L;
        R += static_cast<float>(L);
    }
}

// Rows klo..khi of the column that starts at entry `col`, with T = S Bs
// for the column.
template <int L>
[[gnu::always_inline]] inline void fillspan(const target& t, int col, int klo, int khi,
                                            typename lanes<L>::f As, typename lanes<L>::f T,
                                            typename lanes<L>::f C, typename lanes<L>::f Di,
                                            typename lanes<L>::h pixel)
{
    constexpr int longrows = 32;
    if (klo <= khi && khi - klo >= longrows)  // both within the column once they meet
        fillrows<L, true>(t, t.distmin + col, t.colour + col, klo, khi, As, T, C, Di, pixel);
    else
        fillrows<L, false>(t, t.distmin + col, t.colour + col, klo, khi, As, T, C, Di, pixel);
}

// |v| lane by lane: the sign bit cleared.
template <class F>
[[gnu::always_inline]] inline F magnitude(F v)
{
    using I = typename lanesof<F>::i;
    return (F)((I)v & 0x7fffffff);
}

// edgeslope lane by lane: rows per unit of b from one vertex to another; a
// run that is 0 or not a number is not divided by.
template <class F>
[[gnu::always_inline]] inline F edgeslopes(F da, F db)
{
    return magnitude(db) > 0.0f ? da / db : splat<F>(slopeinf);
}

// The shade lane by lane, from the normal N = (A, B, C):
// n = (A A + B B) + C C in single precision; q = (A (A shadeup) + C C) / n
// with A (A shadeup), the sum and the quotient in double and C C in single,
// stored in single; shade = q shadegain + shadebase in double, stored in
// single; then limited to 0..1 as std::clamp does (a NaN stays). The
// double steps go half the lanes at a time, in registers of the same width.
template <int L>
[[gnu::always_inline]] inline typename lanes<L>::f shadeof(typename lanes<L>::f A,
                                                           typename lanes<L>::f B,
                                                           typename lanes<L>::f C)
{
    using V = lanes<L>;
    using F = typename V::f;
    using HF = typename V::halff;
    using HD = typename V::halfd;
    const F n = (A * A + B * B) + C * C;
    const F CC = C * C;
    const auto part = [](HF Ah, HF CCh, HF nh) {
        const HD Aw = __builtin_convertvector(Ah, HD);
        const HD q = __builtin_convertvector(
            __builtin_convertvector((Aw * (Aw * shadeup) + __builtin_convertvector(CCh, HD)) /
                                        __builtin_convertvector(nh, HD),
                                    HF),
            HD);
        return __builtin_convertvector(q * shadegain + shadebase, HF);
    };
    F shade = join(part(lowhalf(A), lowhalf(CC), lowhalf(n)),
                   part(highhalf(A), highhalf(CC), highhalf(n)));
    shade = shade < 0.0f ? splat<F>(0.0f) : shade;
    return 1.0f < shade ? splat<F>(1.0f) : shade;
}

// The set-up of L faces at once, lane by lane, each lane in the order and
// precision of the rules for one face: plane, one-sided test, shade, colour
// components, projection, sort, column range and slopes.
template <int L>
struct faceplans {
    float As[L], Bs[L], C[L], Di[L];
    float a1[L], b1[L], a2[L], b2[L];
    float s12[L], s13[L], s23[L];
    float shade[L];
    int32_t drawn[L];  // -1 where the face passes the one-sided test
    int32_t jlo[L], jhi[L];
    int32_t r[L], g[L], b[L];
};

// Faces f[0 .. count - 1], count at most L; lanes beyond count repeat the
// first face and are never used.
template <int L>
[[gnu::always_inline]] inline void planfaces(const target& t, const facerec* f, int count,
                                             faceplans<L>& out)
{
    using F = typename lanes<L>::f;
    using I = typename lanes<L>::i;
    F x1, y1, z1, x2, y2, z2, x3, y3, z3;
    I red, green, blue, onesided;
    for (int l = 0; l < L; l++) {
        const facerec& fc = f[l < count ? l : 0];
        x1[l] = fc.x1, y1[l] = fc.y1, z1[l] = fc.z1;
        x2[l] = fc.x2, y2[l] = fc.y2, z2[l] = fc.z2;
        x3[l] = fc.x3, y3[l] = fc.y3, z3[l] = fc.z3;
        red[l] = fc.red, green[l] = fc.green, blue[l] = fc.blue, onesided[l] = fc.onesided;
    }

    // findplan, lane by lane.
    const F ex = x1 - x2, ey = y1 - y2, ez = z1 - z2;
    const F gx = x1 - x3, gy = y1 - y3, gz = z1 - z3;
    const F A = ey * gz - gy * ez;
    const F B = gx * ez - ex * gz;
    const F C = ex * gy - gx * ey;
    const F D = (A * x1 + B * y1) + C * z1;
    storev(out.As, A * t.p);
    storev(out.Bs, B * t.p);
    storev(out.C, C);
    storev(out.Di, 1.0f / D);
    // The eye at the origin sees the front when D >= 0.
    storev(out.drawn, ~((onesided != 0) & (D < 0.0f)));

    const F shade = shadeof<L>(A, B, C);
    storev(out.shade, shade);
    storev(out.r, truncate(tofloat(red) * shade));
    storev(out.g, truncate(tofloat(green) * shade));
    storev(out.b, truncate(tofloat(blue) * shade));

    // Screen offsets of the vertices: row H/2 + a, column W/2 - b.
    const F nd = splat<F>(-t.d);
    F a1 = (x1 * nd) / z1, b1 = (y1 * nd) / z1;
    F a2 = (x2 * nd) / z2, b2 = (y2 * nd) / z2;
    F a3 = (x3 * nd) / z3, b3 = (y3 * nd) / z3;

    // Sort by b: v1 is the rightmost on the screen, v3 the leftmost; equal
    // values keep their order.
    const auto order = [](F& a, F& b, F& c, F& e) {  // (a, b) after (c, e) when b > e
        const I swap = b > e;
        const F a0 = a, b0 = b;
        a = swap ? c : a, b = swap ? e : b;
        c = swap ? a0 : c, e = swap ? b0 : e;
    };
    order(a2, b2, a3, b3);
    order(a1, b1, a2, b2);
    order(a2, b2, a3, b3);

    // Truncation toward zero, then clamps to the screen. Bounds are signed:
    // a face wholly off one edge has a negative bound, which must not wrap
    // into a full-width or full-height span.
    I jlo = truncate((t.cw - b3) + 1.0f);
    jlo = jlo < 0 ? splat<I>(0) : jlo;
    const F right = t.cw - b1;
    I jhi = truncate(right);
    // The differences are rounded before they are truncated, which can put
    // either end one column off when b1 or b3 lies a hair from a whole
    // number: the column just left of the face's would be lost (a crack
    // between it and its neighbour), the column just right of vertex 1 let
    // in, where both edges would be extrapolated past the vertex into a
    // spike. Each end moves back to the columns whose b lies in b1..b3.
    // (The masks are -1 in the lanes that move, 0 in the others.)
    jlo = jlo + ((jlo > 0) & (t.cw - (tofloat(jlo) - 1.0f) < b3));
    jhi = jhi + ((right >= 0.0f) & (t.cw - tofloat(jhi) < b1));
    storev(out.jlo, jlo);
    storev(out.jhi, jhi >= t.w ? splat<I>(t.w - 1) : jhi);

    storev(out.s12, edgeslopes(a2 - a1, b2 - b1));
    storev(out.s13, edgeslopes(a3 - a1, b3 - b1));
    storev(out.s23, edgeslopes(a3 - a2, b3 - b2));
    storev(out.a1, a1);
    storev(out.b1, b1);
    storev(out.a2, a2);
    storev(out.b2, b2);
}

// Draws the face of lane l of `plan`, L columns at a time.
template <int L>
[[gnu::always_inline]] inline void drawface(const target& t, facerec& fc,
                                            const faceplans<L>& plan, int l)
{
    using F = typename lanes<L>::f;
    using I = typename lanes<L>::i;
    fc.shade = plan.shade[l];
    fc.pixel = static_cast<uint16_t>(SDL_MapRGB(t.screen->format,
                                                static_cast<uint8_t>(plan.r[l]),
                                                static_cast<uint8_t>(plan.g[l]),
                                                static_cast<uint8_t>(plan.b[l])));

    const float a1 = plan.a1[l], b1 = plan.b1[l], a2 = plan.a2[l], b2 = plan.b2[l];
    const float s12 = plan.s12[l], s13 = plan.s13[l], s23 = plan.s23[l], Bs = plan.Bs[l];
    const int jlo = plan.jlo[l], jhi = plan.jhi[l];
    const F As = splat<F>(plan.As[l]), C = splat<F>(plan.C[l]), Di = splat<F>(plan.Di[l]);
    const typename lanes<L>::h pixel = splat<typename lanes<L>::h>(fc.pixel);
    for (int j0 = jlo; j0 <= jhi; j0 += L) {
        const I S = t.halfw - (splat<I>(j0) + iota<I>());  // the columns' b
        const F Sf = tofloat(S);
        // Edge rows at these columns, then their row ranges.
        const F upper = a1 + (Sf - b1) * s12;
        const F lower = a2 + (Sf - b2) * s23;
        const F e1 = b2 > Sf ? upper : lower;
        const F e2 = a1 + (Sf - b1) * s13;
        const I swap = e1 > e2;
        I klo = truncate(t.ch + (swap ? e2 : e1)) + 1;
        I khi = truncate(t.ch + (swap ? e1 : e2));
        klo = klo < 0 ? 0 : klo;
        khi = khi >= t.h ? t.h - 1 : khi;
        // 1/z on the ray through a pixel is linear in its offsets: no
        // division per pixel.
        const F T = Sf * Bs;
        const int count = std::min(L, jhi - j0 + 1);
        for (int c = 0; c < count; c++)
            fillspan<L>(t, 1 + (j0 + c) * t.h, klo[c], khi[c], As, splat<F>(T[c]), C, Di, pixel);
    }
}

inline void putpixel(SDL_Surface* screen, int k, int j, uint16_t value)
{
    auto* row = static_cast<uint8_t*>(screen->pixels) + static_cast<ptrdiff_t>(k) * screen->pitch;
    std::memcpy(row + 2 * j, &value, sizeof value);
}

// Interleavings of two vectors of 16-bit lanes, within each group of eight
// lanes (one SSE2 register, or one half of an AVX2 register): the 16-bit,
// 32-bit or 64-bit pieces of the low or the high half of each group.
enum class piece { lo16, hi16, lo32, hi32, lo64, hi64 };

template <piece p, class V>
[[gnu::always_inline]] inline V interleave(V a, V b)
{
    if constexpr (width<V> == 8) {
        if constexpr (p == piece::lo16)
            return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        else if constexpr (p == piece::hi16)
            return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
        else if constexpr (p == piece::lo32)
            return __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11);
        else if constexpr (p == piece::hi32)
            return __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15);
        else if constexpr (p == piece::lo64)
            return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
        else
            return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    } else {
        if constexpr (p == piece::lo16)
            return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26,
                                           11, 27);
        else if constexpr (p == piece::hi16)
            return __builtin_shufflevector(a, b, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14,
                                           30, 15, 31);
        else if constexpr (p == piece::lo32)
            return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 8, 9, 24, 25, 10, 11,
                                           26, 27);
        else if constexpr (p == piece::hi32)
            return __builtin_shufflevector(a, b, 4, 5, 20, 21, 6, 7, 22, 23, 12, 13, 28, 29, 14,
                                           15, 30, 31);
        else if constexpr (p == piece::lo64)
            return __builtin_shufflevector(a, b, 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25,
                                           26, 27);
        else
            return __builtin_shufflevector(a, b, 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28,
                                           29, 30, 31);
    }
}

// Eight columns of the screen, rows k0 .. k0 + width<V> - 1, from the
// column-major colour buffer: each group of eight rows turns from columns
// into rows (interleaving 16-, then 32-, then 64-bit pieces), eight rows by
// eight columns in each group of lanes.
constexpr int block = 8;

template <class V>
[[gnu::always_inline]] inline void showblock(const target& t, uint8_t* out, ptrdiff_t pitch,
                                             int k0, int j0)
{
    V x[block];
#pragma GCC unroll 8
    for (int c = 0; c < block; c++)
        x[c] = loadv<V>(t.colour + 1 + k0 + static_cast<size_t>(j0 + c) * t.h);
    V y[block];
#pragma GCC unroll 4
    for (int c = 0; c < block; c += 2) {
        y[c] = interleave<piece::lo16>(x[c], x[c + 1]);
        y[c + 1] = interleave<piece::hi16>(x[c], x[c + 1]);
    }
    // y[2m]: rows 0-3 of columns 2m and 2m + 1; y[2m + 1]: rows 4-7.
#pragma GCC unroll 2
    for (int q = 0; q < 2; q++)
#pragma GCC unroll 2
        for (int m = 0; m < 2; m++) {
            const V a = y[4 * m + q], b = y[4 * m + q + 2];
            x[4 * q + 2 * m] = interleave<piece::lo32>(a, b);
            x[4 * q + 2 * m + 1] = interleave<piece::hi32>(a, b);
        }
    // x[4q + 2m], x[4q + 2m + 1]: rows 4q + 0, 1 and 4q + 2, 3 of columns
    // 4m .. 4m + 3.
    out += k0 * pitch + 2 * j0;
#pragma GCC unroll 2
    for (int q = 0; q < 2; q++)
#pragma GCC unroll 2
        for (int r = 0; r < 2; r++) {
            const V a = x[4 * q + r], b = x[4 * q + r + 2];
            const int row = 4 * q + 2 * r;
            const V rows[2] = {interleave<piece::lo64>(a, b), interleave<piece::hi64>(a, b)};
            for (int e = 0; e < 2; e++) {
                if constexpr (width<V> == block) {
                    storev(out + (row + e) * pitch, rows[e]);
                } else {
                    storev(out + (row + e) * pitch, lowhalf(rows[e]));
                    storev(out + (row + e + block) * pitch, highhalf(rows[e]));
                }
            }
        }
}

// Entries 0 to count - 1 of p to v, a vector at a time.
template <class V, class T>
[[gnu::always_inline]] inline void fillentries(T* p, size_t count, T v)
{
    const V all = splat<V>(v);
    size_t e = 0;
#pragma GCC unroll 4
    for (; e + width<V> <= count; e += width<V>)
        storev(p + e, all);
    for (; e < count; e++)
        p[e] = v;
}

template <int L>
[[gnu::always_inline]] inline void drawframe(const target& t, std::span<facerec> faces, int n)
{
    // Every pixel starts in the background colour and keeps it unless a
    // face wins it: what the screen shows where distmin still holds 1/far.
    fillentries<typename lanes<L>::hfull>(t.colour, static_cast<size_t>(t.w) * t.h + 2, t.bg);

    for (int i = 1; i <= n; i += L) {
        const int count = std::min(L, n - i + 1);
        faceplans<L> plan;
        planfaces<L>(t, &faces[i], count, plan);
        for (int l = 0; l < count; l++)
            if (plan.drawn[l])
                drawface<L>(t, faces[i + l], plan, l);
    }

    // As many rows at a time as a register holds, then eight, then one.
    using H = typename lanes<L>::hfull;
    uint8_t* const pixels = static_cast<uint8_t*>(t.screen->pixels);
    const ptrdiff_t pitch = t.screen->pitch;
    const int cols = t.w - t.w % block;
    int rows = 0;
    for (; rows + width<H> <= t.h; rows += width<H>)
        for (int j0 = 0; j0 < cols; j0 += block)
            showblock<H>(t, pixels, pitch, rows, j0);
    for (; rows + block <= t.h; rows += block)
        for (int j0 = 0; j0 < cols; j0 += block)
            showblock<h8>(t, pixels, pitch, rows, j0);
    for (int k = 0; k < t.h; k++)
        for (int j = k < rows ? cols : 0; j < t.w; j++)
            putpixel(t.screen, k, j, t.colour[1 + k + static_cast<size_t>(j) * t.h]);
}

void resetbaseline(std::span<float> distmin, size_t entries, float f)
{
    fillentries<lanes<4>::f>(distmin.data(), entries, f);
}

[[gnu::target("avx2")]] void resetavx2(std::span<float> distmin, size_t entries, float f)
{
    fillentries<lanes<8>::f>(distmin.data(), entries, f);
}

void framebaseline(const target& t, std::span<facerec> faces, int n)
{
    drawframe<4>(t, faces, n);
}

[[gnu::target("avx2")]] void frameavx2(const target& t, std::span<facerec> faces, int n)
{
    drawframe<8>(t, faces, n);
}

}  // namespace

bool displaysdl(SDL_Surface* screen, std::span<facerec> faces, int n, std::span<float> distmin,
                unsigned W, unsigned H, float d, float far, bgcolour bg)
{
    // Made on the first call, grown for a larger screen, kept to the end of
    // the process: no allocation per frame.
    static std::vector<uint16_t> colour;
    if (colour.size() < W * H + 2)
        colour.resize(W * H + 2);

    const float f = 1 / far;  // every entry starts at 1/far: nothing at or beyond far is drawn
    const bool avx2 = activecodepath() == codepath::avx2;
    (avx2 ? resetavx2 : resetbaseline)(distmin, W * H + 2, f);
    const float p = 1 / -d;

    const bool mustlock = SDL_MUSTLOCK(screen);
    if (mustlock && SDL_LockSurface(screen) < 0) {
        std::printf("Can't lock screen: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }

    const int w = static_cast<int>(W), h = static_cast<int>(H);
    const target t{screen, distmin.data(), colour.data(), w, h, w / 2, h / 2,
                   static_cast<float>(w / 2), static_cast<float>(h / 2), d, p, bg.pixel};
    (avx2 ? frameavx2 : framebaseline)(t, faces, n);

    if (mustlock)
        SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    return true;
}
