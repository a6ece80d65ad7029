#pragma once

#include <array>
#include <ostream>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/math/simd_real.hpp"

namespace vistel2d {

// A ray in four lanes (one per child box of a tree node), all lanes usually the same ray.
struct SimdRay {
    SimdVec2 origin;
    SimdVec2 dir;

    static SimdRay splat(const Ray& ray);
};

// Four boxes in structure-of-arrays form: lane i of each array is box i.
struct SimdAabb {
    SimdVec2 mins;
    SimdVec2 maxs;

    static SimdAabb new_invalid() { return splat(Aabb::new_invalid()); }
    static SimdAabb splat(const Aabb& b) {
        return {SimdVec2::splat(b.mins.x, b.mins.y), SimdVec2::splat(b.maxs.x, b.maxs.y)};
    }
    static SimdAabb from(const std::array<Aabb, 4>& boxes);

    Aabb extract(int i) const;
    void replace(int i, const Aabb& b);
    Aabb to_merged_aabb() const;

    SimdVec2 center() const { return (mins + maxs) * SimdReal::splat(0.5f); }
    SimdVec2 half_extents() const { return (maxs - mins) * SimdReal::splat(0.5f); }
    // The length of the full diagonal, not halved.
    SimdReal radius() const { return (maxs - mins).norm(); }

    void loosen(SimdReal margin) {
        mins = mins - SimdVec2{margin, margin};
        maxs = maxs + SimdVec2{margin, margin};
    }
    // Invalid lanes (mins.x > maxs.x) stay as they are.
    void dilate_by_factor(SimdReal factor);
    SimdAabb transform_by(const SimdIso2& m) const;

    SimdBool intersects(const SimdAabb& o) const {
        return mins.x.simd_le(o.maxs.x) & o.mins.x.simd_le(maxs.x) & mins.y.simd_le(o.maxs.y) &
               o.mins.y.simd_le(maxs.y);
    }
    SimdBool contains(const SimdAabb& o) const {
        return mins.x.simd_le(o.mins.x) & mins.y.simd_le(o.mins.y) & o.maxs.x.simd_le(maxs.x) &
               o.maxs.y.simd_le(maxs.y);
    }
    // Mask i, lane j: lane i of self overlaps lane j of other.
    std::array<SimdBool, 4> intersects_permutations(const SimdAabb& o) const;
    SimdBool contains_local_point(const SimdVec2& p) const {
        return mins.x.simd_le(p.x) & p.x.simd_le(maxs.x) & mins.y.simd_le(p.y) & p.y.simd_le(maxs.y);
    }
    SimdReal distance_to_local_point(const SimdVec2& p) const;
    SimdReal distance_to_origin() const;
    // Hit mask and entry time (never below 0) of each lane.
    std::pair<SimdBool, SimdReal> cast_local_ray(const SimdRay& ray, SimdReal max_time_of_impact) const;
};

std::ostream& operator<<(std::ostream& os, const SimdAabb& b);

}  // namespace vistel2d
