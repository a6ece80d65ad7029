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
// on the boundary: within 32 units in the last place of the projection's coordinates, which
// covers the projections' own tolerance (ten units of the size, at most 1.2e-6) and the rounding
// of coordinates that large. Below it the direction between the two points is noise.
inline bool lies_on_boundary(Vec2 proj, Real sq_dist) {
    constexpr Real tolerance = 32.0f * EPSILON;
    return !(sq_dist > tolerance * tolerance * proj.norm_squared());
}

// A rounded shape's projection comes from GJK or EPA, whose stops can leave it off the border by
// far more than the rounding of its coordinates: within about 2e-3 of their size the direction
// between a point and its projection is mostly that error, and the direction from the core is
// the normal (see `rounded_border_normal`).
inline bool near_rounded_border(Vec2 proj, Real sq_dist) {
    constexpr Real tolerance = 16384.0f * EPSILON;
    return !(sq_dist > tolerance * tolerance * proj.norm_squared());
}

// The outward unit normal of a rounded shape (a cuboid, triangle or convex polygon grown by a
// radius), in its frame, at a point near its border: the direction from the core's nearest
// point. None for any other shape.
std::optional<Vec2> rounded_border_normal(const Shape& shape, Vec2 point);

// The outward unit normal of a convex shape, in its frame, at a point of its boundary: that of
// the feature the projection landed on (`feature`), else of the side or the rounded border that
// holds the point. None for a shape without sides (a half-space or a non-convex shape).
std::optional<Vec2> boundary_normal_at(const Shape& shape, FeatureId feature, Vec2 point);

}  // namespace vistel2d
