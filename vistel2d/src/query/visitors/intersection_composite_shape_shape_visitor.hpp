#pragma once

#include <cstdint>
#include <utility>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/query/visitors/composite_shape_shape_common.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/utils/result.hpp"

// Whether a composite shape (shape 1) and any shape (shape 2, at pos12 in the composite's frame)
// intersect. Each part whose box overlaps shape 2's box is asked through the dispatcher `D`
// (`intersection_test(pos12, shape1, shape2)` → `Result<bool>`); a part that answers `Unsupported`
// counts as apart.

namespace vistel2d {

namespace composite_shape_shape_detail {

template <class D, class S>
bool part_intersects(const CompositeShapeShapePair<D, S>& pair, const typename S::PartId& id) {
    bool found = false;
    pair.with_part(id, [&](const Iso2*, const Shape& part, const Iso2& pos) {
        const Result<bool> hit = pair.dispatcher.intersection_test(pos, part, pair.g2);
        found = hit.is_ok() && *hit;
    });
    return found;
}

}  // namespace composite_shape_shape_detail

// Depth-first: enters every lane whose box overlaps shape 2's box and stops at the first part
// that intersects.
template <class D, TypedSimdCompositeShape S>
class IntersectionCompositeShapeShapeVisitor {
public:
    IntersectionCompositeShapeShapeVisitor(const D& dispatcher, const Iso2& pos12, const S& g1, const Shape& g2)
        : IntersectionCompositeShapeShapeVisitor(dispatcher, pos12, g1, g2, g2.compute_aabb(pos12)) {}

    SimdVisitOutcome visit(const SimdAabb& bv, const LeafDataView<typename S::PartId>* data) {
        const SimdBool mask = bv.intersects(aabb2_);
        if (data != nullptr) {
            const std::uint32_t bits = mask.bitmask();
            for (int k = 0; k < 4; ++k) {
                if (((bits >> k) & 1u) == 0 || (*data)[k] == nullptr) continue;
                if (composite_shape_shape_detail::part_intersects(pair_, *(*data)[k])) {
                    found_ = true;
                    return SimdVisitOutcome::stop();
                }
            }
        }
        return SimdVisitOutcome::continue_with(mask);
    }

    bool found() const { return found_; }

private:
    IntersectionCompositeShapeShapeVisitor(const D& dispatcher, const Iso2& pos12, const S& g1, const Shape& g2,
                                           const Aabb& aabb2)
        : pair_(dispatcher, pos12, g1, g2, aabb2), aabb2_(SimdAabb::splat(aabb2)) {}

    CompositeShapeShapePair<D, S> pair_;
    SimdAabb aabb2_;
    bool found_ = false;
};

// Best-first: nodes nearest to shape 2's box first; the walk ends at the first part that
// intersects, with (part id, true). A walk that finds none returns nothing.
template <class D, TypedSimdCompositeShape S>
class IntersectionCompositeShapeShapeBestFirstVisitor {
public:
    using Result = std::pair<typename S::PartId, bool>;

    IntersectionCompositeShapeShapeBestFirstVisitor(const D& dispatcher, const Iso2& pos12, const S& g1,
                                                    const Shape& g2)
        : pair_(dispatcher, pos12, g1, g2, g2.compute_aabb(pos12)) {}

    SimdBestFirstVisitOutcome<Result> visit(Real best_cost, const SimdAabb& bv,
                                            const LeafDataView<typename S::PartId>* data) {
        const auto [costs, mask] = pair_.lane_costs(bv, best_cost);
        if (data != nullptr) {
            const std::uint32_t bits = mask.bitmask();
            for (int k = 0; k < 4; ++k) {
                if (((bits >> k) & 1u) == 0 || (*data)[k] == nullptr) continue;
                if (composite_shape_shape_detail::part_intersects(pair_, *(*data)[k]))
                    return SimdBestFirstVisitOutcome<Result>::stop(Result{*(*data)[k], true});
            }
        }
        return SimdBestFirstVisitOutcome<Result>::continue_with(costs, mask);
    }

private:
    CompositeShapeShapePair<D, S> pair_;
};

// False for a composite without parts.
template <class D, TypedSimdCompositeShape S>
bool intersection_test_composite_shape_shape(const D& dispatcher, const Iso2& pos12, const S& g1, const Shape& g2) {
    IntersectionCompositeShapeShapeVisitor<D, S> visitor(dispatcher, pos12, g1, g2);
    g1.typed_qbvh().traverse_depth_first_node(visitor, 0);
    return visitor.found();
}

}  // namespace vistel2d
