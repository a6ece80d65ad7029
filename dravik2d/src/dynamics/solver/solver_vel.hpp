#pragma once

#include "vistel2d/src/math/vec2.hpp"

namespace dravik2d {

using vistel2d::Real;
using vistel2d::Vec2;

// The velocity the solver iterations read and write, one per island body. The angular part is
// ω / sqrt_inv_inertia, so an angular Jacobian entry g = sqrt_inv_inertia · (r × n) gives
// g · angular = (r × n) ω, and an impulse Δλ changes `angular` by g Δλ. Aligned to 16 bytes
// so that four constraints in lanes load and store each velocity in one move.
struct alignas(16) SolverVel {
    Vec2 linear{};
    Real angular = 0.0f;

    static constexpr SolverVel zero() { return {}; }

    constexpr SolverVel& operator+=(const SolverVel& o) {
        linear += o.linear;
        angular += o.angular;
        return *this;
    }
    constexpr bool operator==(const SolverVel&) const = default;
};

static_assert(sizeof(SolverVel) == 16, "a solver velocity is three numbers and padding: one aligned move");

}  // namespace dravik2d
