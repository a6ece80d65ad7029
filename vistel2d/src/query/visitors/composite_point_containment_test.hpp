#pragma once

#include <cstdint>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"

namespace vistel2d {

// Depth-first visitor telling whether a part of a composite shape contains a point: it enters
// the lanes whose box holds the point (bounds included) and stops at the first part that does.
template <TypedSimdCompositeShape S>
class CompositePointContainmentTest {
public:
    using PartId = typename S::PartId;

    CompositePointContainmentTest(const S& shape, Vec2 point)
        : shape_(shape), point_(point), simd_point_(SimdVec2::splat(point.x, point.y)) {}

    SimdVisitOutcome visit(const SimdAabb& bv, const LeafDataView<PartId>* data) {
        const SimdBool mask = bv.contains_local_point(simd_point_);
        if (data != nullptr) {
            const std::uint32_t bits = mask.bitmask();
            for (int k = 0; k < 4; ++k) {
                const PartId* id = (*data)[k];
                if (((bits >> k) & 1u) == 0 || id == nullptr) continue;
                shape_.map_typed_part_at(
                    *id, [&](const Iso2* pose, const typename S::PartShape& part, const NormalConstraints*) {
                        found = pose != nullptr ? part.contains_local_point(pose->inverse_transform_point(point_))
                                                : part.contains_local_point(point_);
                    });
                if (found) return SimdVisitOutcome::stop();
            }
        }
        return SimdVisitOutcome::continue_with(mask);
    }

    bool found = false;

private:
    const S& shape_;
    Vec2 point_;
    SimdVec2 simd_point_;
};

// Whether a part of the composite contains the point (in the composite's frame).
template <TypedSimdCompositeShape S>
bool composite_contains_point(const S& shape, Vec2 point) {
    CompositePointContainmentTest<S> test(shape, point);
    shape.typed_qbvh().traverse_depth_first_node(test, 0);
    return test.found;
}

}  // namespace vistel2d
