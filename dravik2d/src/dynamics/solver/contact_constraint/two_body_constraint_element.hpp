#pragma once

#include <array>

#include "dravik2d/src/dynamics/solver/lanes.hpp"

namespace dravik2d {

// The rows of contact points between two solved bodies, over a lane type R: `Real` for one
// constraint's point, `SimdReal` for the same point of four constraints side by side.

// The normal row of one contact point. Only what the iterations read and write; the impulses of
// earlier substeps are kept by the builder.
template <class R>
struct TwoBodyConstraintNormalPartOf {
    // sqrt_inv_inertia1 · (r1 × d) and sqrt_inv_inertia2 · (r2 × −d).
    R angular_jac1;
    R angular_jac2;
    // Right-hand side with and without the penetration bias.
    R rhs;
    R rhs_without_bias;
    // Impulse of the current substep.
    R impulse;
    // inv(projected mass).
    R inv_lhs;
    // Two-point block data; zero for a single point.
    std::array<R, 2> block;

    static constexpr TwoBodyConstraintNormalPartOf zero() { return {R{}, R{}, R{}, R{}, R{}, R{}, {R{}, R{}}}; }
};

// The friction row of one contact point, along the tangent of the normal direction.
template <class R>
struct TwoBodyConstraintTangentPartOf {
    R angular_jac1;
    R angular_jac2;
    R rhs;
    R rhs_without_bias;
    R impulse;
    R inv_lhs;

    static constexpr TwoBodyConstraintTangentPartOf zero() { return {R{}, R{}, R{}, R{}, R{}, R{}}; }
};

template <class R>
struct TwoBodyConstraintElementOf {
    TwoBodyConstraintNormalPartOf<R> normal_part;
    TwoBodyConstraintTangentPartOf<R> tangent_part;
};

using TwoBodyConstraintNormalPart = TwoBodyConstraintNormalPartOf<Real>;
using TwoBodyConstraintTangentPart = TwoBodyConstraintTangentPartOf<Real>;
using TwoBodyConstraintElement = TwoBodyConstraintElementOf<Real>;

}  // namespace dravik2d
