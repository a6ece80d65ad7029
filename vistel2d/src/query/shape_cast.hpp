#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/query/nonlinear_rigid_motion.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/utils/result.hpp"

// Linear shape casts: the first time at which shape 2, translating at vel12 relative to shape 1,
// touches shape 1. Everything is in shape 1's frame: pos12 places shape 2 there and vel12 is
// expressed there; times are in units of vel12.

namespace vistel2d {

class Ball;
class HalfSpace;

enum class ShapeCastOutcome : std::uint8_t {
    Converged = 1,
    // A nonlinear cast stopped on a failed or degenerate step; the time is the last one reached.
    Failed = 2,
    // The shapes overlap, or are within the target distance, at the reported time.
    PenetratingOrWithinTargetDistance = 3,
};

struct ShapeCastSettings {
    Real max_time_of_impact = REAL_MAX;
    // The time reported is when the shapes come this close; never negative.
    Real target_distance = 0.0f;
    // When clear, a pair that starts in contact and does not approach gives no hit.
    bool stop_at_penetration = true;
    // When the pair starts in contact, witnesses and normals come from a contact query.
    bool compute_impact_geometry_on_penetration = true;
};

struct ShapeCastHit {
    Real time_of_impact = 0.0f;
    Vec2 witness1{};  // shape 1 frame
    Vec2 witness2{};  // shape 2 frame
    Vec2 normal1{};   // unit, shape 1 frame, toward shape 2
    Vec2 normal2{};   // unit, shape 2 frame
    ShapeCastOutcome status = ShapeCastOutcome::Converged;

    // The same hit with the roles of the two shapes exchanged.
    constexpr ShapeCastHit swapped() const { return {time_of_impact, witness2, witness1, normal2, normal1, status}; }

    // Side 1 moved into the frame in which shape 1 stands at `pose`.
    constexpr ShapeCastHit transform1_by(const Iso2& pose) const {
        return {time_of_impact, pose.transform_point(witness1), witness2, pose.transform_vector(normal1), normal2,
                status};
    }

    constexpr bool operator==(const ShapeCastHit&) const = default;
};

// Two discs: the centre of ball 2 cast against the disc of radius r1 + r2 + target distance.
std::optional<ShapeCastHit> cast_shapes_ball_ball(const Iso2& pos12, Vec2 vel12, const Ball& b1, const Ball& b2,
                                                  ShapeCastSettings settings);

// Any two convex shapes given by their support points.
std::optional<ShapeCastHit> cast_shapes_support_map_support_map(const Iso2& pos12, Vec2 vel12, const SupportMap& g1,
                                                                const SupportMap& g2, ShapeCastSettings settings);

// A half-space and a convex shape, in either order.
std::optional<ShapeCastHit> cast_shapes_halfspace_support_map(const Iso2& pos12, Vec2 vel12, const HalfSpace& halfspace,
                                                              const SupportMap& g2, ShapeCastSettings settings);
std::optional<ShapeCastHit> cast_shapes_support_map_halfspace(const Iso2& pos12, Vec2 vel12, const SupportMap& g1,
                                                              const HalfSpace& halfspace, ShapeCastSettings settings);

// A heightfield against any shape, casting only the segments the shape's box can reach.
//
// `D` is the query dispatcher: `cast_shapes(pos12, vel12, shape1, shape2, settings)` returning
// `Result<std::optional<ShapeCastHit>>`. Each segment goes through it as shape 1, and the first
// `Unsupported` ends the cast. Of hits at equal times the first cast wins.
template <class D>
Result<std::optional<ShapeCastHit>> cast_shapes_heightfield_shape(const D& dispatcher, const Iso2& pos12, Vec2 vel12,
                                                                  const HeightField& heightfield, const Shape& g2,
                                                                  ShapeCastSettings settings) {
    const std::int64_t cells = heightfield.num_cells();
    const Real h = heightfield.unit_cell_width();
    const Real sx = heightfield.scale().x;
    const Aabb box = g2.compute_aabb(pos12).loosened(settings.target_distance);

    // Cell indices of the box's ends. Indices more than one cell outside the field change nothing
    // below (a box before the end it moves toward starts the walk next to that end), so they are
    // pulled in: the walk never steps through empty cells, nor overflows the index arithmetic.
    const auto [a_raw, b_raw] = heightfield.unclamped_elements_range_in_local_aabb(box);
    const std::int64_t a = std::clamp(a_raw, std::int64_t{-1}, cells + 1);
    const std::int64_t b = std::clamp(b_raw, std::int64_t{-1}, cells + 1);

    std::optional<ShapeCastHit> best;
    bool unsupported = false;
    auto cast_segment = [&](std::int64_t i) {
        if (i < 0 || i >= cells) return;
        const auto segment = heightfield.segment_at(static_cast<std::uint32_t>(i));
        if (!segment) return;
        Result<std::optional<ShapeCastHit>> hit = dispatcher.cast_shapes(pos12, vel12, *segment, g2, settings);
        if (hit.is_unsupported()) {
            unsupported = true;
            return;
        }
        if (*hit && (!best || (*hit)->time_of_impact < best->time_of_impact)) best = *hit;
    };

    // The cells under the box, and one more in the direction of motion.
    const std::int64_t first = std::clamp(vel12.x > 0.0f ? a : a - 1, std::int64_t{0}, cells);
    const std::int64_t last = std::min(vel12.x > 0.0f ? b + 1 : b, cells);
    for (std::int64_t i = first; i < last; ++i) {
        cast_segment(i);
        if (unsupported) return Unsupported{};
    }
    if (vel12.x == 0.0f) return best;

    // Walk on while the box's leading edge can reach the next segment in time: a wide shape meets
    // a segment when its edge does, long before its centre.
    auto left_end = [&](std::int64_t j) { return static_cast<Real>(j) * h * sx - 0.5f * sx; };
    if (vel12.x > 0.0f) {
        const Real lead = box.maxs.x;
        for (std::int64_t j = b; j < cells - 1;) {
            ++j;
            if ((left_end(j) - lead) / vel12.x >= settings.max_time_of_impact) break;
            cast_segment(j);
            if (unsupported) return Unsupported{};
        }
    } else if (vel12.x < 0.0f) {
        const Real lead = box.mins.x;
        for (std::int64_t j = a - 1; j > 0;) {
            const Real time = (left_end(j) - lead) / vel12.x;
            --j;
            if (time >= settings.max_time_of_impact) break;
            cast_segment(j);
            if (unsupported) return Unsupported{};
        }
    }
    return best;
}

// The same with the heightfield as shape 2.
template <class D>
Result<std::optional<ShapeCastHit>> cast_shapes_shape_heightfield(const D& dispatcher, const Iso2& pos12, Vec2 vel12,
                                                                  const Shape& g1, const HeightField& heightfield,
                                                                  ShapeCastSettings settings) {
    Result<std::optional<ShapeCastHit>> hit = cast_shapes_heightfield_shape(
        dispatcher, pos12.inverse(), pos12.inverse_transform_vector(-vel12), heightfield, g1, settings);
    if (hit.is_ok() && *hit) return std::optional<ShapeCastHit>((*hit)->swapped());
    return hit;
}

}  // namespace vistel2d
