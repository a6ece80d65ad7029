#pragma once

#include <array>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// The normal row of one contact point that moves only body 2.
struct OneBodyConstraintNormalPart {
    // sqrt_inv_inertia2 · (r2 × −d).
    Real angular_jac2;
    Real rhs;
    Real rhs_without_bias;
    Real impulse;
    Real inv_lhs;
    std::array<Real, 2> block;

    static constexpr OneBodyConstraintNormalPart zero() { return {0, 0, 0, 0, 0, {0, 0}}; }
};

struct OneBodyConstraintTangentPart {
    Real angular_jac2;
    Real rhs;
    Real rhs_without_bias;
    Real impulse;
    Real inv_lhs;

    static constexpr OneBodyConstraintTangentPart zero() { return {0, 0, 0, 0, 0}; }
};

struct OneBodyConstraintElement {
    OneBodyConstraintNormalPart normal_part;
    OneBodyConstraintTangentPart tangent_part;
};

}  // namespace dravik2d
