// The renderer's code paths. displaysdl, and odis where it places faces,
// take the widest one that the processor runs; every path gives the same
// faces, pixels and inverse depths, and the tests run each one this
// processor offers.
#pragma once

#include <vector>

enum class rasterpath { baseline, avx2 };  // x86-64 as such (SSE2); AVX2

// The paths this processor can run, narrowest first.
std::vector<rasterpath> rasterpaths();

// Makes displaysdl and odis use `path` from now on; it must be one of
// rasterpaths().
void userasterpath(rasterpath path);

// The path in use.
rasterpath activerasterpath();
