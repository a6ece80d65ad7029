#pragma once

#include <cstdint>
#include <limits>

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// The float epsilon and the tolerances derived from it.
inline constexpr Real EPSILON = 1.1920929e-7f;
// A squared length at or below this counts as zero.
inline constexpr Real EPSILON_SQUARED = 1.4210855e-14f;
// Dot product above which two edge normals count as parallel: 1 − √ε.
inline constexpr Real ONE_MINUS_SQRT_EPSILON = 0.9996547f;
// Chooses a face over a vertex, and tells whether a manifold's normals still agree.
inline constexpr Real COS_ONE_DEGREE = 0.9998477f;
// Tolerances of the GJK algorithm: ten times ε, its square and its square root.
inline constexpr Real GJK_EPS_TOL = 1.1920929e-6f;
inline constexpr Real GJK_EPS_TOL_SQUARED = 1.4210855e-12f;
inline constexpr Real GJK_EPS_TOL_SQRT = 0.0010918301f;
// The expanding polytope stops when its bounds on the depth are this close (ten times the GJK
// tolerance); a normal refinement step stops below this squared length.
inline constexpr Real EPA_CONVERGENCE_GAP = 1.1920929e-5f;
inline constexpr Real EPA_REFINEMENT_SQ = 1.4210855e-10f;
// A squared length below the smallest normal float has no precision left: the vector acts as
// zero (a ray that does not move, a segment that is a point).
inline constexpr Real POINT_LIKE_SQUARED = std::numeric_limits<Real>::min();
// A shape cast whose time of impact is below this counts as starting in contact.
inline constexpr Real SHAPE_CAST_CONTACT_TIME = 1.0e-5f;
// Separation and interval width at which the nonlinear cast's bisection has converged.
inline constexpr Real NONLINEAR_CAST_TOLERANCE = 1.1920929e-6f;

// Marks an empty tree lane, a missing parent node and an invalid part index.
inline constexpr std::uint32_t INVALID_U32 = 0xFFFFFFFFu;

}  // namespace vistel2d
