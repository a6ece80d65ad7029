#pragma once

#include <optional>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/types/feature_id.hpp"
#include "vistel2d/src/utils/constants.hpp"

// The outward normal of a convex shape where a point lies on its boundary: the ball queries need
// it when a ball's centre is the projection itself, and the direction from the projection to the
// centre is no longer a direction.

namespace vistel2d {

class Shape;

// Whether a point at squared distance `sq_dist` from its projection `proj` on a convex shape lies
// on the boundary: within the projections' own tolerance and the rounding of coordinates as large
// as the two points, below which the direction between them is noise.
inline bool lies_on_boundary(Vec2 point, Vec2 proj, Real sq_dist) {
    constexpr Real rounding_ulps = 16.0f;
    const Real size = max_ignoring_nan(point.max_abs_component(), proj.max_abs_component());
    const Real tolerance = GJK_EPS_TOL * min_ignoring_nan(1.0f, size) + rounding_ulps * EPSILON * size;
    return !(sq_dist > tolerance * tolerance);
}

// The outward unit normal of a convex shape, in its frame, at a point of its boundary: that of
// the feature the projection landed on (`feature`), else of the side or the rounded border that
// holds the point. None for a shape without sides (a half-space or a non-convex shape).
std::optional<Vec2> boundary_normal_at(const Shape& shape, FeatureId feature, Vec2 point);

}  // namespace vistel2d
