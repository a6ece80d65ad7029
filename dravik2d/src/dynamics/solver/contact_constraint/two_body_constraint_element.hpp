#pragma once

#include <array>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// The normal row of one contact point between two solved bodies. Only what the iterations read
// and write; the impulses of earlier substeps are kept by the builder.
struct TwoBodyConstraintNormalPart {
    // sqrt_inv_inertia1 · (r1 × d) and sqrt_inv_inertia2 · (r2 × −d).
    Real angular_jac1;
    Real angular_jac2;
    // Right-hand side with and without the penetration bias.
    Real rhs;
    Real rhs_without_bias;
    // Impulse of the current substep.
    Real impulse;
    // inv(projected mass).
    Real inv_lhs;
    // Two-point block data; zero for a single point.
    std::array<Real, 2> block;

    static constexpr TwoBodyConstraintNormalPart zero() { return {0, 0, 0, 0, 0, 0, {0, 0}}; }
};

// The friction row of one contact point, along the tangent of the normal direction.
struct TwoBodyConstraintTangentPart {
    Real angular_jac1;
    Real angular_jac2;
    Real rhs;
    Real rhs_without_bias;
    Real impulse;
    Real inv_lhs;

    static constexpr TwoBodyConstraintTangentPart zero() { return {0, 0, 0, 0, 0, 0}; }
};

struct TwoBodyConstraintElement {
    TwoBodyConstraintNormalPart normal_part;
    TwoBodyConstraintTangentPart tangent_part;
};

}  // namespace dravik2d
