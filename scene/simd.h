// The processor's code paths and the vector helpers that the transforms
// (scene) and the renderer (render) share.
//
// Code paths: the baseline uses the SSE2 registers that every x86-64 has;
// the AVX2 path, where the processor has AVX2, uses AVX registers (without
// FMA, so that every product and sum rounds where the code forms it); the
// AVX-512 path, where the processor has AVX-512 F, BW, DQ and VL, is the
// AVX2 path but for the rasterizer, which uses AVX-512 registers. Every
// path gives the same bits: a vector lane forms exactly the expression that
// the scalar form forms for its one value. One choice serves the whole
// program, the widest path the processor runs unless usecodepath sets
// another; the tests run each path this processor offers. On WebAssembly
// the baseline path alone, with the x86 names of scene/wasm.h.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#ifdef __wasm__
#include "scene/wasm.h"
#endif

enum class codepath { baseline, avx2, avx512 };

// The paths this processor can run, narrowest first; the last one is the
// one in use until usecodepath sets another.
std::vector<codepath> codepaths();

// Makes the transforms' chains and the renderer use `path` from now on; it
// must be one of codepaths(). usecodepath(codepaths().back()) restores the
// choice that a fresh process makes.
void usecodepath(codepath path);

// The path in use.
codepath activecodepath();

// The path's name: "baseline", "avx2" or "avx512".
const char* codepathname(codepath path);

// usecodepath of the path named `name`; false, and the choice as it was,
// when this processor offers none of that name.
bool usecodepathnamed(std::string_view name);

// GCC's generic vectors of two or four doubles and four floats. A 32-byte
// vector is one AVX register in the AVX2 path and two SSE2 registers in the
// baseline. The helpers that take or give them are always inlined, so no
// vector crosses a call and GCC's note on the calling convention for
// 32-byte vectors without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using double2 = double __attribute__((vector_size(16)));
using double4 = double __attribute__((vector_size(32)));
using float4 = float __attribute__((vector_size(16)));

// A vector from the elements at p on, and back; p need not be aligned.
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
#pragma GCC diagnostic pop
