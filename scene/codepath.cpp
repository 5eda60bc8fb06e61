#include "scene/simd.h"

namespace {

codepath widest()
{
    return __builtin_cpu_supports("avx2") ? codepath::avx2 : codepath::baseline;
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
    if (widest() == codepath::avx2)
        return {codepath::baseline, codepath::avx2};
    return {codepath::baseline};
}

void usecodepath(codepath path)
{
    chosen() = path;
}

codepath activecodepath()
{
    return chosen();
}
