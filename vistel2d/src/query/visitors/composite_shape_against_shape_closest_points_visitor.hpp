#pragma once

#include <optional>
#include <utility>

#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/visitors/composite_shape_shape_common.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/utils/result.hpp"

// The closest points of a composite shape (shape 1) and any shape (shape 2, at pos12 in the
// composite's frame) within a margin, through the dispatcher `D`
// (`closest_points(pos12, shape1, shape2, margin)` → `Result<ClosestPoints>`). Parts that answer
// `Unsupported` or `Disjoint` are skipped.

namespace vistel2d {

// Best-first over the gaps between the lane boxes and shape 2's box (the margin does not prune);
// a part that intersects shape 2 ends the walk. Point 1 of a result is in the composite's frame.
template <class D, TypedSimdCompositeShape S>
class CompositeShapeAgainstShapeClosestPointsVisitor {
public:
    using Result = std::pair<typename S::PartId, ClosestPoints>;

    CompositeShapeAgainstShapeClosestPointsVisitor(const D& dispatcher, const Iso2& pos12, const S& g1,
                                                   const Shape& g2, Real margin)
        : pair_(dispatcher, pos12, g1, g2, g2.compute_aabb(pos12)), margin_(margin) {}

    SimdBestFirstVisitOutcome<Result> visit(Real best_cost, const SimdAabb& bv,
                                            const LeafDataView<typename S::PartId>* data) {
        const auto [costs, mask] = pair_.lane_costs(bv, best_cost);
        if (data == nullptr) return SimdBestFirstVisitOutcome<Result>::continue_with(costs, mask);
        return answer_leaf_lanes<Result>(*data, mask.bitmask(), [&](const typename S::PartId& id) {
            std::optional<ClosestPoints> found;
            pair_.with_part(id, [&](const Iso2* part_pose, const Shape& part, const Iso2& pos) {
                const vistel2d::Result<ClosestPoints> cp = pair_.dispatcher.closest_points(pos, part, pair_.g2, margin_);
                if (cp.is_unsupported() || cp->kind == ClosestPoints::Kind::Disjoint) return;
                found = *cp;
                if (part_pose != nullptr && cp->kind == ClosestPoints::Kind::Nearby)
                    found->point1 = part_pose->transform_point(cp->point1);
            });
            if (!found) return LeafLaneAnswer<Result>::none();
            if (found->kind == ClosestPoints::Kind::Intersecting)
                return LeafLaneAnswer<Result>::stop_with(Result{id, *found});
            const Real dist = (pair_.pos12.transform_point(found->point2) - found->point1).norm();
            return LeafLaneAnswer<Result>::offer(dist, Result{id, *found});
        });
    }

private:
    CompositeShapeShapePair<D, S> pair_;
    Real margin_;
};

// `Disjoint` when no part is within the margin, and for a composite without parts (a polyline
// without segments, a mesh whose triangles were all pruned), which has nothing to meet.
template <class D, TypedSimdCompositeShape S>
ClosestPoints closest_points_composite_shape_shape(const D& dispatcher, const Iso2& pos12, const S& g1,
                                                   const Shape& g2, Real margin) {
    CompositeShapeAgainstShapeClosestPointsVisitor<D, S> visitor(dispatcher, pos12, g1, g2, margin);
    const auto best = g1.typed_qbvh().traverse_best_first_node(visitor, 0, REAL_MAX);
    if (best) return best->second.second;
    return ClosestPoints::disjoint();
}

// The same with the composite shape second; the points come back in the caller's order.
template <class D, TypedSimdCompositeShape S>
ClosestPoints closest_points_shape_composite_shape(const D& dispatcher, const Iso2& pos12, const Shape& g1,
                                                   const S& g2, Real margin) {
    return closest_points_composite_shape_shape(dispatcher, pos12.inverse(), g2, g1, margin).swapped();
}

}  // namespace vistel2d
