#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/query/visitors/composite_shape_shape_common.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/utils/result.hpp"

// The distance between a composite shape (shape 1) and any shape (shape 2, at pos12 in the
// composite's frame): the smallest distance of a part, through the dispatcher `D`
// (`distance(pos12, shape1, shape2)` → `Result<Real>`). Parts that answer `Unsupported` are skipped.

namespace vistel2d {

// Best-first over the gaps between the lane boxes and shape 2's box; a part at distance 0 ends the
// walk.
template <class D, TypedSimdCompositeShape S>
class CompositeShapeAgainstAnyDistanceVisitor {
public:
    using Result = std::pair<typename S::PartId, Real>;

    CompositeShapeAgainstAnyDistanceVisitor(const D& dispatcher, const Iso2& pos12, const S& g1, const Shape& g2)
        : pair_(dispatcher, pos12, g1, g2, g2.compute_aabb(pos12)) {}

    SimdBestFirstVisitOutcome<Result> visit(Real best_cost, const SimdAabb& bv,
                                            const LeafDataView<typename S::PartId>* data) {
        const auto [costs, mask] = pair_.lane_costs(bv, best_cost);
        if (data == nullptr) return SimdBestFirstVisitOutcome<Result>::continue_with(costs, mask);
        return answer_leaf_lanes<Result>(*data, mask.bitmask(), [&](const typename S::PartId& id) {
            std::optional<Real> dist;
            pair_.with_part(id, [&](const Iso2*, const Shape& part, const Iso2& pos) {
                const vistel2d::Result<Real> d = pair_.dispatcher.distance(pos, part, pair_.g2);
                if (d.is_unsupported()) {
                    unsupported_parts_ = true;
                    return;
                }
                dist = *d;
                answered_parts_ = true;
                smallest_answer_ = std::fmin(smallest_answer_, *d);
            });
            if (!dist) return LeafLaneAnswer<Result>::none();
            if (*dist == 0.0f) return LeafLaneAnswer<Result>::stop_with(Result{id, 0.0f});
            return LeafLaneAnswer<Result>::offer(*dist, Result{id, *dist});
        });
    }

    // Whether a part reached answered with a distance, and whether one answered `Unsupported`.
    bool met_answered_parts() const { return answered_parts_; }
    bool met_unsupported_parts() const { return unsupported_parts_; }
    // The smallest distance answered, ignoring answers that are not numbers (NaN when all are):
    // what remains when the walk ranked no answer, every one being NaN or beyond its bound.
    Real smallest_answer() const { return smallest_answer_; }

private:
    CompositeShapeShapePair<D, S> pair_;
    bool answered_parts_ = false;
    bool unsupported_parts_ = false;
    Real smallest_answer_ = std::numeric_limits<Real>::quiet_NaN();
};

// 0 when a part touches or overlaps shape 2. With no part reached (a composite without parts, such
// as a polyline without segments or a mesh whose triangles were all pruned) nothing is near:
// +infinity, as the composite's own point distances say. `Unsupported` when the parts reached all
// answered `Unsupported`.
template <class D, TypedSimdCompositeShape S>
Result<Real> distance_composite_shape_shape(const D& dispatcher, const Iso2& pos12, const S& g1, const Shape& g2) {
    CompositeShapeAgainstAnyDistanceVisitor<D, S> visitor(dispatcher, pos12, g1, g2);
    const auto best = g1.typed_qbvh().traverse_best_first_node(visitor, 0, REAL_MAX);
    if (best) return best->second.second;
    if (visitor.met_answered_parts()) return visitor.smallest_answer();
    if (visitor.met_unsupported_parts()) return Unsupported{};
    return std::numeric_limits<Real>::infinity();
}

}  // namespace vistel2d
