// The rasterizer. Every value it forms, it forms as its scalar form does
// (the plain reference in tests/raster_reference.cpp, which the tests hold
// it to: the same pixels, inverse depths, shades and pixel values, bit for
// bit), one face, column and pixel at a time, in the same order and
// precision; only the order of independent work differs:
// - faces are set up several at a time, one in each vector lane;
// - a face's columns go several at a time, one in each lane, and its rows
//   one after the other, each row of those columns one vector; every pixel
//   of a face is still visited once, and the faces in list order;
// - the depths and colours are drawn into buffers of the rasterizer's own,
//   laid out for those vectors; the last pass writes the depths into the
//   caller's distmin and the colours into the screen, the background where
//   no face won, which is what the scalar form leaves there.
// Build flags forbid contraction into fused multiply-adds (the AVX2 path
// does not enable them at all, the AVX-512 one has them but is never given
// one), so every product and sum rounds where the code forms it; a test
// checks that the library holds none.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include <immintrin.h>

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
// path, sixteen in AVX-512 registers in the AVX-512 path. Every lane forms
// exactly the expression that the scalar form forms for its one pixel,
// column or face, in the same order and precision, so a lane's result is
// the scalar form's to the last bit; only which of them are worked on
// together changes, and no pixel is visited twice for one face.
// The helpers that take or give these vectors are always inlined, so no
// vector crosses a call and GCC's note on the calling convention for
// 32- and 64-byte vectors without AVX does not apply. Where GCC has no
// generic form for an instruction, or would work lane by lane, a builtin
// names it; a builtin is checked against the instruction set where it is
// expanded, in the path's function that the helper is inlined into.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int L>
struct lanes;

template <>
struct lanes<4> {
    using f = float __attribute__((vector_size(16)));
    using i = int32_t __attribute__((vector_size(16)));
    using u = uint32_t __attribute__((vector_size(16)));
    using h = uint16_t __attribute__((vector_size(8)));
    using halff = float __attribute__((vector_size(8)));    // half the lanes,
    using halfd = double __attribute__((vector_size(16)));  // and in double
};

template <>
struct lanes<8> {
    using f = float __attribute__((vector_size(32)));
    using i = int32_t __attribute__((vector_size(32)));
    using u = uint32_t __attribute__((vector_size(32)));
    using h = uint16_t __attribute__((vector_size(16)));
    using halff = float __attribute__((vector_size(16)));
    using halfd = double __attribute__((vector_size(32)));
};

template <>
struct lanes<16> {
    using f = float __attribute__((vector_size(64)));
    using i = int32_t __attribute__((vector_size(64)));
    using u = uint32_t __attribute__((vector_size(64)));
    using h = uint16_t __attribute__((vector_size(32)));
    using halff = float __attribute__((vector_size(32)));
    using halfd = double __attribute__((vector_size(64)));
};

using h8 = lanes<8>::h;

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
        return __builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// 0, 1, 2, ... lane by lane.
template <class I>
[[gnu::always_inline]] inline I iota()
{
    if constexpr (width<I> == 4)
        return I{0, 1, 2, 3};
    else if constexpr (width<I> == 8)
        return I{0, 1, 2, 3, 4, 5, 6, 7};
    else
        return I{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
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
    else if constexpr (width<HF> == 4)
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    else
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                       15);
}

template <class I>
[[gnu::always_inline]] inline auto tofloat(I v)
{
    return __builtin_convertvector(v, typename lanesof<I>::f);
}

// Comparisons lane by lane, each lane all bits set where it holds and none
// where not (or where a NaN takes part), as GCC's vector comparisons give
// them: a > b, a >= b, a != 0. With sixteen lanes the comparison goes to an
// AVX-512 mask register and back, which GCC would otherwise do lane by
// lane.
template <class V>
[[gnu::always_inline]] inline auto greater(V a, V b)
{
    using I = typename lanesof<V>::i;
    if constexpr (width<V> != 16)
        return a > b;
    else if constexpr (std::is_same_v<V, I>)
        return (I)__builtin_ia32_cvtmask2d512(__builtin_ia32_pcmpgtd512_mask(a, b, -1));
    else
        return (I)__builtin_ia32_cvtmask2d512(
            __builtin_ia32_cmpps512_mask(a, b, _CMP_GT_OQ, -1, _MM_FROUND_CUR_DIRECTION));
}

template <class V, class S>
[[gnu::always_inline]] inline auto greater(V a, S b)
{
    return greater(a, splat<V>(b));
}

template <class S, class V>
[[gnu::always_inline]] inline auto greater(S a, V b) requires std::is_arithmetic_v<S>
{
    return greater(splat<V>(a), b);
}

template <class F>
[[gnu::always_inline]] inline auto notless(F a, float b)
{
    using I = typename lanesof<F>::i;
    if constexpr (width<F> != 16)
        return a >= b;
    else
        return (I)__builtin_ia32_cvtmask2d512(
            __builtin_ia32_cmpps512_mask(a, splat<F>(b), _CMP_GE_OQ, -1, _MM_FROUND_CUR_DIRECTION));
}

template <class I>
[[gnu::always_inline]] inline I nonzero(I v)
{
    if constexpr (width<I> != 16)
        return v != 0;
    else
        return (I)__builtin_ia32_cvtmask2d512(
            __builtin_ia32_cmpd512_mask(v, I{}, _MM_CMPINT_NE, -1));
}

// ftoi lane by lane: in-range values truncate toward zero, a NaN or a
// value outside the 32-bit range gives -2147483648. That is what the
// processor's truncating conversion gives, by its own definition, where
// the language leaves such a conversion undefined: its builtin, not the
// language's conversion.
template <class F>
[[gnu::always_inline]] inline auto truncate(F v)
{
    using I = typename lanesof<F>::i;
    if constexpr (width<F> == 16)
        return (I)__builtin_ia32_cvttps2dq512_mask((__v16sf)v, (__v16si)I{}, -1,
                                                   _MM_FROUND_CUR_DIRECTION);
    else if constexpr (width<F> == 8)
        return (I)__builtin_ia32_cvttps2dq256((__v8sf)v);
    else
        return (I)__builtin_ia32_cvttps2dq((__v4sf)v);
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
    const i4 hi = (i4)__builtin_ia32_extract128i256((__v4di)mask, 1);
    return (h8)_mm_packs_epi32((__m128i)lo, (__m128i)hi);
}

// v where v > nearest, nearest elsewhere (and where either is a NaN),
// lane by lane: the processor's maximum is defined so, its second operand
// where the first is not greater.
template <class F>
[[gnu::always_inline]] inline F nearer(F v, F nearest)
{
    if constexpr (width<F> == 16)
        return __builtin_ia32_maxps512_mask(v, nearest, F{}, -1, _MM_FROUND_CUR_DIRECTION);
    else if constexpr (width<F> == 8)
        return __builtin_ia32_maxps256(v, nearest);
    else
        return __builtin_ia32_maxps(v, nearest);
}

// The bits of v, and of the mask besides, lane by lane.
template <class F, class I>
[[gnu::always_inline]] inline F either(F v, I mask)
{
    if constexpr (width<F> == 8)
        return __builtin_ia32_orps256(v, (F)mask);
    else
        return __builtin_ia32_orps(v, (F)mask);
}

// v where v < other, other elsewhere (and where either is a NaN): the
// processor's minimum.
template <class F>
[[gnu::always_inline]] inline F farther(F v, F other)
{
    if constexpr (width<F> == 16)
        return __builtin_ia32_minps512_mask(v, other, F{}, -1, _MM_FROUND_CUR_DIRECTION);
    else if constexpr (width<F> == 8)
        return __builtin_ia32_minps256(v, other);
    else
        return __builtin_ia32_minps(v, other);
}

// v, but at least `least` or at most `most`, lane by lane.
template <class I>
[[gnu::always_inline]] inline I atleast(I v, I least)
{
    return v < least ? least : v;
}

template <class I, class S>
[[gnu::always_inline]] inline I atleast(I v, S least)
{
    return atleast(v, splat<I>(least));
}

template <class I, class S>
[[gnu::always_inline]] inline I atmost(I v, S most)
{
    const I m = splat<I>(most);
    return v > m ? m : v;
}

// a where the 16-bit mask is set, b elsewhere; with eight lanes (the AVX2
// and AVX-512 paths, which have SSE4.1) one instruction.
template <class H>
[[gnu::always_inline]] inline H choose(H mask, H a, H b)
{
    if constexpr (width<H> == 8)
        return (H)__builtin_ia32_pblendvb128((__v16qi)b, (__v16qi)a, (__v16qi)mask);
    else
        return (a & mask) | (b & ~mask);
}

// The same for 32-bit lanes, eight at a time: one instruction.
[[gnu::always_inline]] inline lanes<8>::i choose(lanes<8>::i mask, lanes<8>::i a, lanes<8>::i b)
{
    return (lanes<8>::i)__builtin_ia32_blendvps256((__v8sf)b, (__v8sf)a, (__v8sf)mask);
}

// Colours of 0 .. 65535 held in 32-bit lanes as 16-bit ones, eight at a
// time: an unsigned saturating pack, which leaves such values as they are.
[[gnu::always_inline]] inline h8 narrowcolours(lanes<8>::i v)
{
    using i4 = lanes<4>::i;
    const i4 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3);
    const i4 hi = (i4)__builtin_ia32_extract128i256((__v4di)v, 1);
    return (h8)__builtin_ia32_packusdw128((__v4si)lo, (__v4si)hi);
}

// Where one frame draws. The rasterizer draws into buffers of its own, in
// strips as wide as the path's vectors, S columns, each strip row by row:
// row k, column j at entry (j / S) S H + k S + j % S. One vector holds
// neighbouring columns of one row: most faces of a track are wide and a few
// rows high, and their columns go several at a time where the scalar form
// takes them one by one. The rows of a strip follow each other, so that a
// face's rows lie close together. The last pass writes the depths into the
// caller's distmin, column by column, and the colours into the screen's
// rows.
constexpr int widest = 16;    // lanes of the widest path: the buffers fit every path's strips
constexpr int narrowest = 4;  // and of the narrowest

struct target {
    SDL_Surface* screen;
    float* distmin;  // the caller's: row k, column j at entry 1 + k + j H
    float* depth;    // f where no face won yet
    void* colour;    // the pixel of the face that won, where one did (colourword)
    // Per strip: the first and the last row that a face reached in this
    // frame (H and -1 while none has).
    int* rowlo;
    int* rowhi;
    int w, h, halfh;     // W, H and H/2
    float cw, ch, d, p;  // W/2 and H/2 as floats, d, 1 / -d
    float f;             // 1/far, what a depth starts at
    uint16_t bg;
};

// A colour of the rasterizer's buffer, for a path of S lanes. The AVX2
// path keeps each in a 32-bit word, so that the comparison of a row's
// depths picks its colours as it stands, in one blend of a whole register,
// where 16-bit colours would need it narrowed first. The others keep 16
// bits: AVX-512 stores the lanes of a mask alone, 16-bit ones as readily,
// and the baseline blends with bit operations either way.
template <int S>
using colourword = std::conditional_t<S == 8, uint32_t, uint16_t>;

template <int S>
[[gnu::always_inline]] inline colourword<S>* coloursof(const target& t)
{
    return static_cast<colourword<S>*>(t.colour);
}

// The entry of row k, column j in the rasterizer's buffers.
template <int S>
inline ptrdiff_t stripat(const target& t, int k, int j)
{
    return static_cast<ptrdiff_t>(j / S) * S * t.h + k * S + j % S;
}

// One lane's worth of op over all lanes of v, halving the lanes in play at
// each step.
template <class I, class Op>
[[gnu::always_inline]] inline int acrosslanes(I v, Op op)
{
    if constexpr (width<I> == 16)
        return acrosslanes(op(lowhalf(v), highhalf(v)), op);
    else if constexpr (width<I> == 8) {
        v = op(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
        v = op(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
        v = op(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
    } else {
        v = op(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
        v = op(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
    }
    return v[0];
}

template <class I>
[[gnu::always_inline]] inline int lowest(I v)
{
    return acrosslanes(v, [](auto a, auto b) { return a < b ? a : b; });
}

template <class I>
[[gnu::always_inline]] inline int highest(I v)
{
    return acrosslanes(v, [](auto a, auto b) { return a > b ? a : b; });
}

// |v| lane by lane: the sign bit cleared.
template <class F>
[[gnu::always_inline]] inline F magnitude(F v)
{
    using I = typename lanesof<F>::i;
    return (F)((I)v & 0x7fffffff);
}

// The plain reference's edgeslope lane by lane: rows per unit of b from one
// vertex to another; a run that is 0 or not a number is not divided by.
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

// L rows of L floats as L columns: r[i][j] becomes r[j][i]. Pairs of rows
// interleave their 32-bit, then their 64-bit pieces within each half of the
// register, and the halves of two registers join.
template <class F>
[[gnu::always_inline]] inline void transpose(F* r)
{
    if constexpr (width<F> == 16) {
        // Each group of four rows as four columns within each quarter of
        // the register, as the four-lane transpose does; then the quarters
        // of four registers as one register's.
        F b[4][4];
#pragma GCC unroll 4
        for (int g = 0; g < 4; g++) {
            const F* q = r + 4 * g;
            const F a0 = __builtin_shufflevector(q[0], q[1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9,
                                                 25, 12, 28, 13, 29);
            const F a1 = __builtin_shufflevector(q[0], q[1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11,
                                                 27, 14, 30, 15, 31);
            const F a2 = __builtin_shufflevector(q[2], q[3], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9,
                                                 25, 12, 28, 13, 29);
            const F a3 = __builtin_shufflevector(q[2], q[3], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11,
                                                 27, 14, 30, 15, 31);
            b[g][0] = __builtin_shufflevector(a0, a2, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12,
                                              13, 28, 29);
            b[g][1] = __builtin_shufflevector(a0, a2, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27,
                                              14, 15, 30, 31);
            b[g][2] = __builtin_shufflevector(a1, a3, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12,
                                              13, 28, 29);
            b[g][3] = __builtin_shufflevector(a1, a3, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27,
                                              14, 15, 30, 31);
        }
        // b[g][c], quarter q: rows 4g .. 4g + 3 of column 4q + c.
#pragma GCC unroll 4
        for (int c = 0; c < 4; c++) {
            const F p0 = __builtin_shufflevector(b[0][c], b[1][c], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17,
                                                 18, 19, 20, 21, 22, 23);
            const F p1 = __builtin_shufflevector(b[0][c], b[1][c], 8, 9, 10, 11, 12, 13, 14, 15, 24,
                                                 25, 26, 27, 28, 29, 30, 31);
            const F p2 = __builtin_shufflevector(b[2][c], b[3][c], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17,
                                                 18, 19, 20, 21, 22, 23);
            const F p3 = __builtin_shufflevector(b[2][c], b[3][c], 8, 9, 10, 11, 12, 13, 14, 15, 24,
                                                 25, 26, 27, 28, 29, 30, 31);
            r[c] = __builtin_shufflevector(p0, p2, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25,
                                           26, 27);
            r[4 + c] = __builtin_shufflevector(p0, p2, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23,
                                               28, 29, 30, 31);
            r[8 + c] = __builtin_shufflevector(p1, p3, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24,
                                               25, 26, 27);
            r[12 + c] = __builtin_shufflevector(p1, p3, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23,
                                                28, 29, 30, 31);
        }
    } else if constexpr (width<F> == 8) {
        F t[8], u[8];
#pragma GCC unroll 4
        for (int i = 0; i < 8; i += 2) {
            t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        // t[i]: rows i, i + 1 of columns 0, 1 (and 4, 5); t[i + 1]: of
        // columns 2, 3 (and 6, 7).
#pragma GCC unroll 2
        for (int i = 0; i < 8; i += 4) {
#pragma GCC unroll 2
            for (int m = 0; m < 2; m++) {
                u[i + 2 * m] =
                    __builtin_shufflevector(t[i + m], t[i + m + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                u[i + 2 * m + 1] =
                    __builtin_shufflevector(t[i + m], t[i + m + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            }
        }
        // u[i + c]: rows i .. i + 3 of column c (low half) and c + 4.
#pragma GCC unroll 4
        for (int c = 0; c < 4; c++) {
            r[c] = __builtin_shufflevector(u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            r[c + 4] = __builtin_shufflevector(u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    } else {
        const F t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
        const F t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
        const F t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
        const F t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
        r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    }
}

// The set-up of L faces at once, lane by lane, each lane in the order and
// precision of the scalar form for one face: plane, one-sided test, shade,
// colour components, projection, sort, column range and slopes.
template <int L>
struct faceplans {
    float As[L], Bs[L], C[L], Di[L];
    float a1[L], b1[L], a2[L], b2[L];
    float s12[L], s13[L], s23[L];
    float shade[L];
    int32_t drawn[L];  // -1 where the face passes the one-sided test
    int32_t jlo[L], jhi[L];
    int32_t rowless[L];  // -1 where the face surely reaches no row
    int32_t r[L], g[L], b[L];
};

// A face record as 32-bit words: the nine coordinates, red, green, blue,
// shade, then pixel and onesided sharing a word, onesided in its high half.
constexpr int recordwords = sizeof(facerec) / sizeof(float);
static_assert(sizeof(facerec) == 14 * sizeof(float) && offsetof(facerec, red) == 9 * 4 &&
              offsetof(facerec, shade) == 12 * 4 && offsetof(facerec, pixel) == 13 * 4 &&
              offsetof(facerec, onesided) == 13 * 4 + 2);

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
    if constexpr (L == 16) {
        // With sixteen lanes each record is one masked load (which reaches
        // no word past the record), and a transpose turns the records into
        // fields.
        F r[16];
        for (int l = 0; l < 16; l++)  // the fourteen words, the last two lanes 0
            r[l] = __builtin_ia32_loadups512_mask(
                reinterpret_cast<const float*>(&f[l < count ? l : 0]), F{}, (1 << recordwords) - 1);
        transpose(r);
        x1 = r[0], y1 = r[1], z1 = r[2], x2 = r[3], y2 = r[4], z2 = r[5];
        x3 = r[6], y3 = r[7], z3 = r[8];
        red = (I)r[9], green = (I)r[10], blue = (I)r[11];
        onesided = (I)r[13] >> 16;  // the high half of the word after shade
    } else if constexpr (L == 8) {
        // With eight lanes each record is two loads, words 0 to 7 and 6 to
        // 13, and a transpose of each turns the records into fields.
        constexpr int second = recordwords - 8;
        F r[8], s[8];
        for (int l = 0; l < 8; l++) {
            const float* words = reinterpret_cast<const float*>(&f[l < count ? l : 0]);
            r[l] = loadv<F>(words);
            s[l] = loadv<F>(words + second);
        }
        transpose(r);
        transpose(s);
        x1 = r[0], y1 = r[1], z1 = r[2], x2 = r[3], y2 = r[4], z2 = r[5];
        x3 = r[6], y3 = r[7], z3 = s[8 - second];
        red = (I)s[9 - second], green = (I)s[10 - second], blue = (I)s[11 - second];
        onesided = (I)s[13 - second] >> 16;
    } else {
        for (int l = 0; l < L; l++) {
            const facerec& fc = f[l < count ? l : 0];
            x1[l] = fc.x1, y1[l] = fc.y1, z1[l] = fc.z1;
            x2[l] = fc.x2, y2[l] = fc.y2, z2[l] = fc.z2;
            x3[l] = fc.x3, y3[l] = fc.y3, z3[l] = fc.z3;
            red[l] = fc.red, green[l] = fc.green, blue[l] = fc.blue, onesided[l] = fc.onesided;
        }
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
    storev(out.drawn, ~(nonzero(onesided) & greater(0.0f, D)));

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
        const I swap = greater(b, e);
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
    jlo = jlo + (greater(jlo, 0) & greater(b3, t.cw - (tofloat(jlo) - 1.0f)));
    jhi = jhi + (notless(right, 0.0f) & greater(b1, t.cw - tofloat(jhi)));
    storev(out.jlo, jlo);
    storev(out.jhi, jhi >= t.w ? splat<I>(t.w - 1) : jhi);

    const F s12 = edgeslopes(a2 - a1, b2 - b1), s13 = edgeslopes(a3 - a1, b3 - b1),
            s23 = edgeslopes(a3 - a2, b3 - b2);
    storev(out.s12, s12);
    storev(out.s13, s13);
    storev(out.s23, s23);

    // Faces that surely reach no row, such as those thinner than a row
    // between two rows, or above or below the screen, which have no need
    // of their columns' ranges. Where the coordinates are below 2^20, the
    // slopes finite and vertex 1 at or right of column 0, the column
    // bounds above hold each column's b within b1..b3, so each edge's
    // row there lies between its ends' but for rounding, far within the
    // margin: when every vertex's row with the margin truncates to one
    // whole number (or lies above row 0, or below the last), so does every
    // column's edge rows, and no column's range holds a row.
    // (A comparison with a NaN fails: a face with one is never among them.)
    const auto below = [](F v, float bound)
                           [[gnu::always_inline]] { return greater(bound, magnitude(v)); };
    constexpr float big = 0x1p20f, infinite = __builtin_inff();
    const I moderate = below(a1, big) & below(a2, big) & below(a3, big) & below(b1, big) &
                       below(b2, big) & below(b3, big) & below(s12, infinite) &
                       below(s13, infinite) & below(s23, infinite) & notless(right, 0.0f);
    const F amag = nearer(nearer(magnitude(a1), magnitude(a2)), magnitude(a3));
    const F margin = (t.ch + amag) * 0x1p-16f;
    const F rowlo = (t.ch + farther(farther(a1, a2), a3)) - margin;
    const F rowhi = (t.ch + nearer(nearer(a1, a2), a3)) + margin;
    // The two rows compared by their bits: a difference could overflow.
    const I onerow = greater(rowlo, -1.0f) & ~nonzero(truncate(rowlo) ^ truncate(rowhi));
    storev(out.rowless,
           moderate & (onerow | greater(-1.0f, rowhi) | notless(rowlo, static_cast<float>(t.h))));
    storev(out.a1, a1);
    storev(out.b1, b1);
    storev(out.a2, a2);
    storev(out.b2, b2);
}

// One group of L columns of a face, from column j0 (a multiple of L) on:
// their b, each column's row range as the scalar form finds it, one lane a
// column, and the first and the last row that any of them reaches. A
// column outside the face's, or one whose range is empty, takes part in no
// row: its range is rows H.. to -1.
template <int L>
struct columns {
    typename lanes<L>::f Sf;
    typename lanes<L>::i klo, khi;
    int first, last;
};

// A face's edges as its columns need them, lane l of the plan (read from
// the plan in each group: a copy per face costs more than the reads; its
// jlo >= 0, jhi < W), and the frame's constants.
template <int L>
struct edges {
    const faceplans<L>& plan;
    int l;
    int h;
    float ch, cw;
};

template <int L>
[[gnu::always_inline]] inline columns<L> columnsof(const edges<L>& e, unsigned j0)
{
    using F = typename lanes<L>::f;
    using I = typename lanes<L>::i;
    const faceplans<L>& p = e.plan;
    const int l = e.l;
    columns<L> c;
    const I column = splat<I>(static_cast<int>(j0)) + iota<I>();
    c.Sf = e.cw - tofloat(column);  // the columns' b, whole numbers
    // Edge rows at these columns, then their row ranges: e1 and e2 in
    // ascending order, e1 first where they are equal or not comparable.
    const F upper = p.a1[l] + (c.Sf - p.b1[l]) * p.s12[l];
    const F lower = p.a2[l] + (c.Sf - p.b2[l]) * p.s23[l];
    const F e1 = p.b2[l] > c.Sf ? upper : lower;
    const F e2 = p.a1[l] + (c.Sf - p.b1[l]) * p.s13[l];
    const I klo = atleast(truncate(e.ch + farther(e2, e1)) + 1, 0);
    const I khi = atmost(truncate(e.ch + nearer(e1, e2)), e.h - 1);
    if constexpr (L == 16) {
        // The same in mask registers.
        const __mmask16 empty = __builtin_ia32_pcmpgtd512_mask(splat<I>(p.jlo[l]), column, -1) |
                                __builtin_ia32_pcmpgtd512_mask(column, splat<I>(p.jhi[l]), -1) |
                                __builtin_ia32_pcmpgtd512_mask(klo, khi, -1);
        c.klo = (I)__builtin_ia32_blendmd_512_mask(klo, splat<I>(e.h), empty);
        c.khi = (I)__builtin_ia32_blendmd_512_mask(khi, splat<I>(-1), empty);
    } else {
        const I empty = greater(p.jlo[l], column) | greater(column, p.jhi[l]) | greater(klo, khi);
        c.klo = atleast(klo, empty & e.h);
        c.khi = khi | empty;
    }
    c.first = lowest(c.klo);
    c.last = highest(c.khi);
    return c;
}

// The first group of a face's columns, from the multiple of L at or before
// its first column.
template <int L>
[[gnu::always_inline]] inline columns<L> firstcolumns(const edges<L>& e)
{
    return columnsof<L>(e, static_cast<unsigned>(e.plan.jlo[e.l]) / L * L);
}

// Draws face l of `plan`, which has a column on the screen, with its edges
// e and its first group `first`, a group of L columns at a time, each
// group starting at a multiple of L so that every vector is aligned: the
// rows from the first that any column of the group reaches to the last,
// each row one vector, in which a lane takes part where its column's range
// holds the row. Each pixel of the face is visited once, and where the face
// is nearer than what the pixel holds it takes the depth and the colour.
// A group's ranges are found before the rows of the group before it are
// drawn, so that the processor has them when those rows end; `then` is
// called once the ranges of its last group are found, before that group's
// rows, so that the next face's first ranges are found in time too.
template <int L, class Then>
[[gnu::always_inline]] inline void drawface(const target& t, facerec& fc, const faceplans<L>& plan,
                                            int l, const edges<L>& e, const columns<L>& first,
                                            Then then)
{
    using F = typename lanes<L>::f;
    using I = typename lanes<L>::i;
    using H = typename lanes<L>::h;
    const F As = splat<F>(plan.As[l]), Bs = splat<F>(plan.Bs[l]), C = splat<F>(plan.C[l]),
            Di = splat<F>(plan.Di[l]);
    const H pixel = splat<H>(fc.pixel);
    const I widepixel = splat<I>(fc.pixel);
    // The frame's constants, read once: the stores below could reach them
    // for all the compiler knows.
    const int h = t.h, halfh = t.halfh;
    int* const rowlo = t.rowlo;
    int* const rowhi = t.rowhi;
    float* const depth = t.depth;
    colourword<L>* const colours = coloursof<L>(t);
    unsigned j0 = static_cast<unsigned>(plan.jlo[l]) / L * L;
    columns<L> next = first;
    for (;;) {
        const columns<L> c = next;
        const unsigned strip = j0 / L;
        j0 += L;
        const bool more = j0 <= static_cast<unsigned>(plan.jhi[l]);
        if (more)
            next = columnsof<L>(e, j0);
        else
            then();
        if (c.first <= c.last) {
            rowlo[strip] = std::min(rowlo[strip], c.first);
            rowhi[strip] = std::max(rowhi[strip], c.last);
            // With mask registers, each column's range as row offsets R,
            // whole numbers well within float's exact range (or, for a range
            // no row is in, beyond every row's), so that a row's place in it
            // is two float comparisons into masks; stepping R by 1 gives each
            // row's exactly.
            const F Rlo = tofloat(c.klo - halfh), Rhi = tofloat(c.khi - halfh);
            // Without them, a row's place in each column's range as one
            // comparison: the row's k - klo against the range's length
            // khi - klo as unsigned numbers, where a row before the range
            // wraps round beyond every length and a row after it lies beyond
            // the length (a column that takes part in no row has klo of H
            // or more and khi -1, a length that wraps round below the place
            // of every row of the screen); both
            // with the sign bit flipped, so that a signed comparison orders
            // them as unsigned ones. Stepping the place by 1 gives each
            // row's.
            using U = typename lanes<L>::u;
            const U flip = splat<U>(0x80000000u);
            U place = ((U)splat<I>(c.first) - (U)c.klo) ^ flip;
            const I length = (I)(((U)c.khi - (U)c.klo) ^ flip);
            // 1/z on the ray through a pixel is linear in its offsets: no
            // division per pixel.
            const F T = c.Sf * Bs;
            F R = splat<F>(static_cast<float>(c.first - halfh));
            const size_t start = strip * L * h;
            float* const dist = depth + start;
            colourword<L>* const colour = colours + start;
            const ptrdiff_t end = static_cast<ptrdiff_t>(c.last + 1) * L;
            for (ptrdiff_t at = static_cast<ptrdiff_t>(c.first) * L; at < end; at += L) {
                const F v = Di * ((R * As + T) + C);
                if constexpr (L == 16) {
                    // AVX-512 compares into mask registers and stores the
                    // lanes of a mask alone.
                    constexpr int asis = _MM_FROUND_CUR_DIRECTION;
                    const __mmask16 inrange = __builtin_ia32_cmpps512_mask(
                        R, Rhi, _CMP_LE_OQ,
                        __builtin_ia32_cmpps512_mask(R, Rlo, _CMP_GE_OQ, -1, asis), asis);
                    const __mmask16 wins = __builtin_ia32_cmpps512_mask(v, loadv<F>(dist + at),
                                                                        _CMP_GT_OQ, inrange, asis);
                    __builtin_ia32_storeups512_mask(dist + at, v, wins);
                    __builtin_ia32_storedquhi256_mask(reinterpret_cast<short*>(colour + at),
                                                      (__v16hi)pixel, wins);
                } else {
                    // Outside its column's range a lane's v is a NaN (all
                    // bits set), which is nearer than nothing.
                    const F w = either(v, greater((I)place, length));
                    const F nearest = loadv<F>(dist + at);
                    storev(dist + at, nearer(w, nearest));
                    if constexpr (L == 8)
                        // The colour kept where the face is not nearer: the
                        // blend then reads the buffer's colours as its
                        // operand, with no load of their own.
                        storev(colour + at,
                               choose((I)__builtin_ia32_cmpps256(w, nearest, _CMP_NGT_UQ),
                                      loadv<I>(colour + at), widepixel));
                    else
                        storev(colour + at,
                               choose(narrow(w > nearest), pixel, loadv<H>(colour + at)));
                    place += 1;
                }
                R += 1.0f;
            }
        }
        if (!more)
            break;
    }
}

inline void putpixel(SDL_Surface* screen, int k, int j, uint16_t value)
{
    auto* row = static_cast<uint8_t*>(screen->pixels) + static_cast<ptrdiff_t>(k) * screen->pitch;
    std::memcpy(row + 2 * j, &value, sizeof value);
}

// The last pass for one pixel: the screen shows the colour where a face
// won and the background elsewhere, distmin gets the depth, and the
// rasterizer's depth is 1/far again for the next frame.
template <int S>
inline void finishpixel(const target& t, int k, int j)
{
    const ptrdiff_t at = stripat<S>(t, k, j);
    float& depth = t.depth[at];
    t.distmin[1 + k + static_cast<ptrdiff_t>(j) * t.h] = depth;
    putpixel(t.screen, k, j, depth > t.f ? static_cast<uint16_t>(coloursof<S>(t)[at]) : t.bg);
    depth = t.f;
}

// The last pass, an L x L block of rows and columns at a time, each block's
// depths turned from rows into columns on the way; a block that no face
// reached holds 1/far throughout and is written without being read. The
// rows and columns that no whole block holds go pixel by pixel.
template <int L, int S>
[[gnu::always_inline]] inline void finish(const target& t)
{
    using F = typename lanes<L>::f;
    using I = typename lanes<L>::i;
    using H = typename lanes<L>::h;
    const F f = splat<F>(t.f);
    const H bg = splat<H>(t.bg);
    const I widebg = splat<I>(t.bg);
    const ptrdiff_t pitch = t.screen->pitch, h = t.h;
    uint8_t* const pixels = static_cast<uint8_t*>(t.screen->pixels);
    const int wl = t.w - t.w % L, hl = t.h - t.h % L;  // the whole blocks
    // Down spans of two strips, all blocks of a span's rows before the next
    // rows: the blocks of one strip read the same cache lines of its depths
    // (a strip may be wider than a block) and the screen's rows get longer
    // runs; down a span, the depths of its columns follow each other in
    // distmin.
    constexpr int span = 2 * S;
    for (int s0 = 0; s0 < wl; s0 += span) {
        const int s1 = std::min(s0 + span, wl);
        for (int k0 = 0; k0 < hl; k0 += L)
            for (int j0 = s0; j0 < s1; j0 += L) {
                uint8_t* const screen = pixels + k0 * pitch + 2 * j0;
                float* const distmin = t.distmin + 1 + k0 + j0 * h;
                if (k0 > t.rowhi[j0 / S] || k0 + L <= t.rowlo[j0 / S]) {
#pragma GCC unroll 8
                    for (int i = 0; i < L; i++) {
                        storev(screen + i * pitch, bg);
                        storev(distmin + i * h, f);
                    }
                    continue;
                }
                float* const depth = t.depth + stripat<S>(t, k0, j0);
                const colourword<S>* const colour = coloursof<S>(t) + stripat<S>(t, k0, j0);
                F r[L];
#pragma GCC unroll 8
                for (int i = 0; i < L; i++) {
                    r[i] = loadv<F>(depth + i * S);
                    if constexpr (S == 8)
                        storev(
                            screen + i * pitch,
                            narrowcolours(choose((I)(r[i] > f), loadv<I>(colour + i * S), widebg)));
                    else
                        storev(screen + i * pitch,
                               choose(narrow(r[i] > f), loadv<H>(colour + i * S), bg));
                    storev(depth + i * S, f);
                }
                transpose(r);
#pragma GCC unroll 8
                for (int c = 0; c < L; c++)
                    storev(distmin + c * h, r[c]);
            }
        for (int k = hl; k < t.h; k++)
            for (int j = s0; j < s1; j++)
                finishpixel<S>(t, k, j);
    }
    for (int k = 0; k < t.h; k++)
        for (int j = wl; j < t.w; j++)
            finishpixel<S>(t, k, j);
    for (int strip = 0; strip * S < t.w; strip++) {
        t.rowlo[strip] = t.h;
        t.rowhi[strip] = -1;
    }
    t.distmin[0] = t.f;
    t.distmin[static_cast<ptrdiff_t>(t.w) * t.h + 1] = t.f;
}

// A frame drawn L columns at a time, and finished in blocks of B x B.
template <int L, int B>
[[gnu::always_inline]] inline void drawframe(const target& t, std::span<facerec> faces, int n)
{
    // The frame's constants that columns need, read once.
    const int h = t.h;
    const float ch = t.ch, cw = t.cw;
    for (int i = 1; i <= n; i += L) {
        const int count = std::min(L, n - i + 1);
        faceplans<L> plan;
        planfaces<L>(t, &faces[i], count, plan);
        // The faces drawn, and those of them with a column on the screen,
        // one bit a face: the faces are found by their bits, not by a test
        // of each that the processor could not foresee.
        unsigned drawnbits = 0, onscreen = 0;
        for (int l = 0; l < L; l++) {
            const unsigned drawn = plan.drawn[l] & 1;
            drawnbits |= drawn << l;
            onscreen |= (drawn & (plan.jlo[l] <= plan.jhi[l]) & ~plan.rowless[l]) << l;
        }
        const unsigned present = (2u << (count - 1)) - 1;
        drawnbits &= present;
        onscreen &= present;
        // The screen's colours first, so that no call comes between the
        // faces' drawing.
        for (unsigned bits = drawnbits; bits != 0; bits &= bits - 1) {
            const int l = __builtin_ctz(bits);
            facerec& fc = faces[i + l];
            fc.shade = plan.shade[l];
            fc.pixel = static_cast<uint16_t>(
                SDL_MapRGB(t.screen->format, static_cast<uint8_t>(plan.r[l]),
                           static_cast<uint8_t>(plan.g[l]), static_cast<uint8_t>(plan.b[l])));
        }
        // The faces on the screen, each face's first ranges found before the
        // last rows of the face before it.
        if (onscreen == 0)
            continue;
        const auto edgesof = [&](int l) [[gnu::always_inline]] {
            return edges<L>{.plan = plan, .l = l, .h = h, .ch = ch, .cw = cw};
        };
        int l = __builtin_ctz(onscreen);
        unsigned rest = onscreen & (onscreen - 1);
        columns<L> first = firstcolumns<L>(edgesof(l));
        for (;;) {
            const int k = rest != 0 ? __builtin_ctz(rest) : l;
            columns<L> firstk;  // found where there is a next face, read only then
            drawface<L>(t, faces[i + l], plan, l, edgesof(l), first, [&] [[gnu::always_inline]] {
                if (rest != 0)
                    firstk = firstcolumns<L>(edgesof(k));
            });
            if (rest == 0)
                break;
            rest &= rest - 1;
            l = k;
            first = firstk;
        }
    }
    finish<B, L>(t);
}

void framebaseline(const target& t, std::span<facerec> faces, int n)
{
    drawframe<4, 4>(t, faces, n);
}

#ifndef __wasm__  // WebAssembly has the baseline path alone
[[gnu::target("avx2")]] void frameavx2(const target& t, std::span<facerec> faces, int n)
{
    drawframe<8, 8>(t, faces, n);
}

// The last pass is bound by memory, not by the width of the registers: in
// blocks of eight.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq")]] void frameavx512(const target& t,
                                                                       std::span<facerec> faces,
                                                                       int n)
{
    drawframe<16, 8>(t, faces, n);
}
#endif

// The rasterizer's own buffers, made on the first call, made again for
// another screen size, kept to the end of the process: no allocation per
// frame. Between frames every depth holds `cleared`, the 1/far of the
// last frame, and no strip has a row reached.
struct rasterbuffers {
    int w = 0, h = 0;
    std::vector<float> depthstore;
    std::vector<uint32_t> colourstore;  // room for colourwords of either size
    std::vector<int> rowlo, rowhi;
    float* depth = nullptr;
    uint32_t* colour = nullptr;
    float cleared = 0;
};

// A pointer into `store` aligned to a cache line.
template <class T>
T* aligned(std::vector<T>& store)
{
    const auto at = reinterpret_cast<uintptr_t>(store.data());
    return store.data() + (-at & 63) / sizeof(T);
}

// The buffers ready for a frame of W x H whose depths start at f.
void prepare(rasterbuffers& b, int w, int h, float f)
{
    if (b.w != w || b.h != h) {
        b.w = w, b.h = h;
        const size_t entries = static_cast<size_t>((w + widest - 1) / widest) * widest * h;
        b.depthstore.assign(entries + 64 / sizeof(float), f);
        b.colourstore.assign(entries + 64 / sizeof(uint32_t), 0);
        b.depth = aligned(b.depthstore);
        b.colour = aligned(b.colourstore);
        b.rowlo.assign((w + narrowest - 1) / narrowest, h);
        b.rowhi.assign((w + narrowest - 1) / narrowest, -1);
        b.cleared = f;
    }
    if (std::memcmp(&b.cleared, &f, sizeof f) != 0) {
        std::fill(b.depthstore.begin(), b.depthstore.end(), f);
        b.cleared = f;
    }
}

}  // namespace

bool displaysdl(SDL_Surface* screen, std::span<facerec> faces, int n, std::span<float> distmin,
                unsigned W, unsigned H, float d, float far, bgcolour bg)
{
    const float f = 1 / far;  // every entry starts at 1/far: nothing at or beyond far is drawn
    const float p = 1 / -d;

    const bool mustlock = SDL_MUSTLOCK(screen);
    if (mustlock && SDL_LockSurface(screen) < 0) {
        // A frame that draws nothing still leaves distmin reset to 1/far.
        std::fill_n(distmin.begin(), W * H + 2, f);
        std::printf("Can't lock screen: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }

    static rasterbuffers buffers;
    const int w = static_cast<int>(W), h = static_cast<int>(H);
    prepare(buffers, w, h, f);
    const target t{.screen = screen,
                   .distmin = distmin.data(),
                   .depth = buffers.depth,
                   .colour = buffers.colour,
                   .rowlo = buffers.rowlo.data(),
                   .rowhi = buffers.rowhi.data(),
                   .w = w,
                   .h = h,
                   .halfh = h / 2,
                   .cw = static_cast<float>(w / 2),
                   .ch = static_cast<float>(h / 2),
                   .d = d,
                   .p = p,
                   .f = f,
                   .bg = bg.pixel};
#ifdef __wasm__
    framebaseline(t, faces, n);
#else
    const codepath path = activecodepath();
    (path == codepath::avx512 ? frameavx512
     : path == codepath::avx2 ? frameavx2
                              : framebaseline)(t, faces, n);
#endif

    if (mustlock)
        SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    return true;
}
