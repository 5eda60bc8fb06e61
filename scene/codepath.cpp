/*
 * Detects the widest vector instruction set the processor supports and keeps one path in use for
 * the whole program, which callers can read or replace, by value or by name.
 */
#include "scene/simd.h"

namespace {

codepath widest()
{
#ifdef __wasm__
    return codepath::baseline;
#else
    if (!__builtin_cpu_supports("avx2"))
        return codepath::baseline;
    // All four subsets are needed together: a processor with avx512f but no avx512vl gets avx2.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return codepath::avx512;
    return codepath::avx2;
#endif
}

// The choice of the whole program, made on first use and kept to the end
// of the process unless usecodepath changes it.
codepath& chosen()
{
    static codepath path = widest();
    return path;
}

}  // namespace

std::vector<codepath> codepaths()
{
    switch (widest()) {
    case codepath::avx512:
        return {codepath::baseline, codepath::avx2, codepath::avx512};
    case codepath::avx2:
        return {codepath::baseline, codepath::avx2};
    default:
        return {codepath::baseline};
    }
}

void usecodepath(codepath path)
{
    // Stored unchecked, so the caller must pass a path that codepaths() lists.
    chosen() = path;
}

codepath activecodepath()
{
    return chosen();
}

const char* codepathname(codepath path)
{
    switch (path) {
    case codepath::avx512:
        return "avx512";
    case codepath::avx2:
        return "avx2";
    default:
        return "baseline";
    }
}

bool usecodepathnamed(std::string_view name)
{
    // Searches supported paths alone: "avx512" on a machine that stops at AVX2 returns false and
    // leaves the choice unchanged.
    for (const codepath p : codepaths())
        if (name == codepathname(p)) {
            usecodepath(p);
            return true;
        }
    return false;
}
