#pragma once

#include <array>

#include "dravik2d/src/dynamics/solver/lanes.hpp"

namespace dravik2d {

// The rows of contact points that move only body 2, over a lane type R as the two-body rows.

// The normal row of one contact point that moves only body 2.
template <class R>
struct OneBodyConstraintNormalPartOf {
    // sqrt_inv_inertia2 · (r2 × −d).
    R angular_jac2;
    R rhs;
    R rhs_without_bias;
    R impulse;
    R inv_lhs;
    std::array<R, 2> block;

    static constexpr OneBodyConstraintNormalPartOf zero() { return {R{}, R{}, R{}, R{}, R{}, {R{}, R{}}}; }
};

template <class R>
struct OneBodyConstraintTangentPartOf {
    R angular_jac2;
    R rhs;
    R rhs_without_bias;
    R impulse;
    R inv_lhs;

    static constexpr OneBodyConstraintTangentPartOf zero() { return {R{}, R{}, R{}, R{}, R{}}; }
};

template <class R>
struct OneBodyConstraintElementOf {
    OneBodyConstraintNormalPartOf<R> normal_part;
    OneBodyConstraintTangentPartOf<R> tangent_part;
};

using OneBodyConstraintNormalPart = OneBodyConstraintNormalPartOf<Real>;
using OneBodyConstraintTangentPart = OneBodyConstraintTangentPartOf<Real>;
using OneBodyConstraintElement = OneBodyConstraintElementOf<Real>;

}  // namespace dravik2d
