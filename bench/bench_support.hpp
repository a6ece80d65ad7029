#pragma once

// Timing and random numbers shared by the benchmark programs.

#include <chrono>
#include <cstdint>
#include <random>

#include "vistel2d/src/math/real.hpp"

namespace vistel2d::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Uniform floats from a fixed seed, the same on every run.
struct Rng {
    std::mt19937 gen;

    explicit Rng(std::uint32_t seed) : gen(seed) {}
    Real unit() { return static_cast<Real>(gen() >> 8) * (1.0f / 16777216.0f); }
    Real range(Real a, Real b) { return a + (b - a) * unit(); }
};

}  // namespace vistel2d::bench
