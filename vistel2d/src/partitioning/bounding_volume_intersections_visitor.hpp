#pragma once

#include <utility>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"

namespace vistel2d {

// Depth-first visitor that enters every lane overlapping a box (closed test) and hands each
// overlapping datum to the callback; a false answer ends the walk.
template <class F>
class BoundingVolumeIntersectionsVisitor {
public:
    BoundingVolumeIntersectionsVisitor(const Aabb& aabb, F callback)
        : simd_aabb_(SimdAabb::splat(aabb)), callback_(std::move(callback)) {}

    template <class T>
    SimdVisitOutcome visit(const SimdAabb& bv, const LeafDataView<T>* data) {
        SimdBool mask = bv.intersects(simd_aabb_);
        if (data != nullptr) {
            const std::uint32_t bits = mask.bitmask();
            for (int k = 0; k < 4; ++k) {
                const T* datum = (*data)[k];
                if (((bits >> k) & 1u) != 0 && datum != nullptr && !callback_(*datum)) return SimdVisitOutcome::stop();
            }
        }
        return SimdVisitOutcome::continue_with(mask);
    }

private:
    SimdAabb simd_aabb_;
    F callback_;
};

}  // namespace vistel2d
