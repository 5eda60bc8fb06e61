// FNV-1a, 64 bits: the tools' hash of a frame's pixels (qvrun -H), of a
// track file's bytes and of a recording. It tells a changed file or frame
// from the one recorded; it is no defence against one made to collide.
#pragma once

#include <cstdint>
#include <span>

constexpr uint64_t fnvoffset = 14695981039346656037ull;
constexpr uint64_t fnvprime = 1099511628211ull;

// The hash of `bytes`, continuing from `h` (fnvoffset for a fresh hash).
inline uint64_t fnv1a(std::span<const uint8_t> bytes, uint64_t h = fnvoffset)
{
    for (const uint8_t b : bytes) {
        h ^= b;
        h *= fnvprime;
    }
    return h;
}
