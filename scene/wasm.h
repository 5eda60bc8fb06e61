// WebAssembly's side of the code paths: the x86 names that the sources of
// the paths use, for a build whose processor is WebAssembly (scene/simd.h
// includes this there). Only the baseline path runs on it; its four-lane
// instructions are formed here lane by lane as the x86 instruction defines
// them, so that every lane gives the x86 bits. The wider paths' types and
// constants are here only so that their helpers, never instantiated here,
// still parse.
#pragma once

#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wreserved-identifier"

using __v4sf = float __attribute__((vector_size(16)));
using __v4si = int32_t __attribute__((vector_size(16)));
using __v16qi = char __attribute__((vector_size(16)));
using __v8sf = float __attribute__((vector_size(32)));
using __v8si = int32_t __attribute__((vector_size(32)));
using __v4di = long long __attribute__((vector_size(32)));
using __v16hi = short __attribute__((vector_size(32)));
using __v16sf = float __attribute__((vector_size(64)));
using __v16si = int32_t __attribute__((vector_size(64)));
using __mmask16 = uint16_t;

#ifndef _CMP_GE_OQ
#define _CMP_GE_OQ 29
#define _CMP_GT_OQ 30
#define _CMP_LE_OQ 18
#endif
#ifndef _CMP_NGT_UQ
#define _CMP_NGT_UQ 26
#endif
#ifndef _MM_FROUND_CUR_DIRECTION
#define _MM_FROUND_CUR_DIRECTION 4
#endif
#define _MM_CMPINT_NE 4

// cvttps2dq: truncation toward zero; a NaN or a value outside the 32-bit
// range gives -2147483648.
[[gnu::always_inline]] inline __v4si __builtin_ia32_cvttps2dq(__v4sf v)
{
    const __v4si inrange = (v >= -2147483648.0f) & (v < 2147483648.0f);
    const __v4sf held = (__v4sf)((__v4si)v & inrange);  // no lane outside the range converts
    return (__builtin_convertvector(held, __v4si) & inrange) | (~inrange & INT32_MIN);
}

// maxps and minps: the first operand where it is greater (less), the
// second elsewhere, a NaN in either included.
[[gnu::always_inline]] inline __v4sf __builtin_ia32_maxps(__v4sf a, __v4sf b)
{
    const __v4si first = a > b;
    return (__v4sf)(((__v4si)a & first) | ((__v4si)b & ~first));
}

[[gnu::always_inline]] inline __v4sf __builtin_ia32_minps(__v4sf a, __v4sf b)
{
    const __v4si first = a < b;
    return (__v4sf)(((__v4si)a & first) | ((__v4si)b & ~first));
}

// orps: the bits of both.
[[gnu::always_inline]] inline __v4sf __builtin_ia32_orps(__v4sf a, __v4sf b)
{
    return (__v4sf)((__v4si)a | (__v4si)b);
}

// vcvtps2pd: single to double, exact.
[[gnu::always_inline]] inline double __attribute__((vector_size(32)))
__builtin_ia32_cvtps2pd256(__v4sf v)
{
    return __builtin_convertvector(v, double __attribute__((vector_size(32))));
}

// Named with operands of fixed types by the wider paths' helpers, which
// are never instantiated here: declared so that they parse, never defined.
long long __attribute__((vector_size(16))) __builtin_ia32_extract128i256(__v4di v, int half);
__v16si __builtin_ia32_cvttps2dq512_mask(__v16sf v, __v16si src, __mmask16 m, int rounding);
__v8si __builtin_ia32_cvttps2dq256(__v8sf v);
__v16qi __builtin_ia32_pblendvb128(__v16qi a, __v16qi b, __v16qi mask);
__v8sf __builtin_ia32_blendvps256(__v8sf a, __v8sf b, __v8sf mask);
short __attribute__((vector_size(16))) __builtin_ia32_packusdw128(__v4si a, __v4si b);
void __builtin_ia32_storedquhi256_mask(short* p, __v16hi v, __mmask16 m);

#pragma GCC diagnostic pop
