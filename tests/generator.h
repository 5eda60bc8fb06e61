// The random numbers of the tests that compare the vector paths with their
// plain scalar forms: a small fixed generator (xorshift64*), so that every
// run draws the same cases.
#pragma once

#include <cstdint>

class generator {
public:
    explicit generator(uint64_t seed) : state(seed) {}
    double uniform()  // in [0, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 2685821657736338717ull) >> 11) * 0x1p-53;
    }
    float between(double lo, double hi) { return static_cast<float>(lo + (hi - lo) * uniform()); }
    int below(int n) { return static_cast<int>(uniform() * n); }
    bool chance(double p) { return uniform() < p; }

private:
    uint64_t state;
};
