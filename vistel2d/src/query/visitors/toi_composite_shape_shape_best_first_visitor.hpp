#pragma once

#include <optional>
#include <utility>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/query/visitors/composite_shape_shape_common.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/types/ray.hpp"
#include "vistel2d/src/utils/result.hpp"

// The linear shape cast of any shape (shape 2, at pos12 in the composite's frame, translating at
// vel12) against a composite shape (shape 1): the earliest hit of a part, through the dispatcher `D`
// (`cast_shapes(pos12, vel12, shape1, shape2, settings)` → `Result<std::optional<ShapeCastHit>>`).
// Parts that answer `Unsupported` are skipped.

namespace vistel2d {

// Best-first over the times at which shape 2's box, grown by the target distance, reaches the lane
// boxes within the maximum time of impact. Witness 1 and normal 1 of a result are in the
// composite's frame.
template <class D, TypedSimdCompositeShape S>
class TOICompositeShapeShapeBestFirstVisitor {
public:
    using Result = std::pair<typename S::PartId, ShapeCastHit>;

    TOICompositeShapeShapeBestFirstVisitor(const D& dispatcher, const Iso2& pos12, Vec2 vel12, const S& g1,
                                           const Shape& g2, ShapeCastSettings settings)
        : pair_(dispatcher, pos12, g1, g2, g2.compute_aabb(pos12), settings.target_distance),
          vel12_(vel12),
          settings_(settings),
          ray_(SimdRay::splat(Ray{Vec2::zeros(), vel12})) {}

    SimdBestFirstVisitOutcome<Result> visit(Real best_cost, const SimdAabb& bv,
                                            const LeafDataView<typename S::PartId>* data) {
        const auto [hit, toi] =
            pair_.bound.grow(bv).cast_local_ray(ray_, SimdReal::splat(settings_.max_time_of_impact));
        if (data == nullptr) return SimdBestFirstVisitOutcome<Result>::continue_with(toi, hit);
        const SimdBool lanes = hit & toi.simd_lt(SimdReal::splat(best_cost));
        return answer_leaf_lanes<Result>(*data, lanes.bitmask(), [&](const typename S::PartId& id) {
            std::optional<ShapeCastHit> part_hit;
            pair_.with_part(id, [&](const Iso2* part_pose, const Shape& part, const Iso2& pos) {
                const Vec2 vel = part_pose != nullptr ? part_pose->inverse_transform_vector(vel12_) : vel12_;
                const vistel2d::Result<std::optional<ShapeCastHit>> h =
                    pair_.dispatcher.cast_shapes(pos, vel, part, pair_.g2, settings_);
                if (h.is_unsupported() || !*h) return;
                part_hit = part_pose != nullptr ? (*h)->transform1_by(*part_pose) : **h;
            });
            if (!part_hit) return LeafLaneAnswer<Result>::none();
            return LeafLaneAnswer<Result>::offer(part_hit->time_of_impact, Result{id, *part_hit});
        });
    }

private:
    CompositeShapeShapePair<D, S> pair_;
    Vec2 vel12_;
    ShapeCastSettings settings_;
    SimdRay ray_;
};

// None for a composite without parts.
template <class D, TypedSimdCompositeShape S>
std::optional<ShapeCastHit> cast_shapes_composite_shape_shape(const D& dispatcher, const Iso2& pos12, Vec2 vel12,
                                                              const S& g1, const Shape& g2,
                                                              ShapeCastSettings settings) {
    TOICompositeShapeShapeBestFirstVisitor<D, S> visitor(dispatcher, pos12, vel12, g1, g2, settings);
    auto best = g1.typed_qbvh().traverse_best_first_node(visitor, 0, REAL_MAX);
    if (best) return best->second.second;
    return std::nullopt;
}

// The same with the composite shape second: the composite is cast against shape 1 in its own
// frame, and the hit comes back in the caller's order.
template <class D, TypedSimdCompositeShape S>
std::optional<ShapeCastHit> cast_shapes_shape_composite_shape(const D& dispatcher, const Iso2& pos12, Vec2 vel12,
                                                              const Shape& g1, const S& g2,
                                                              ShapeCastSettings settings) {
    const std::optional<ShapeCastHit> hit = cast_shapes_composite_shape_shape(
        dispatcher, pos12.inverse(), -pos12.inverse_transform_vector(vel12), g2, g1, settings);
    if (hit) return hit->swapped();
    return std::nullopt;
}

}  // namespace vistel2d
