#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/simd_real.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"

// What the visitors of the queries between a composite shape (shape 1) and another shape (shape 2,
// at pos12 in the composite's frame) share.

namespace vistel2d {

// The pose of the other shape in the frame of a part standing at `part_pose` (null: the identity)
// in the composite's frame, where the other shape stands at `pos12`.
inline Iso2 pos12_in_part(const Iso2* part_pose, const Iso2& pos12) {
    return part_pose != nullptr ? part_pose->inv_mul(pos12) : pos12;
}

// The box of the other shape, in the composite's frame, kept as the shift and margin that grow a
// node's lane box [m, M] into [m + shift - margin, M + shift + margin]: the set of translations by
// which the other box would touch the lane box. The grown box holds the origin exactly when the two
// boxes overlap, so lane bounds become distances to the origin or ray casts from it.
struct CompositeShapeBoxBound {
    SimdVec2 shift;   // minus the centre of the other box
    SimdVec2 margin;  // its half extents, plus any extra reach

    static CompositeShapeBoxBound from_aabb(const Aabb& aabb2, Real extra_margin = 0.0f) {
        const Vec2 c = aabb2.center();
        const Vec2 h = aabb2.half_extents();
        return {SimdVec2::splat(-c.x, -c.y), SimdVec2::splat(h.x + extra_margin, h.y + extra_margin)};
    }

    SimdAabb grow(const SimdAabb& bv) const { return {bv.mins + shift - margin, bv.maxs + shift + margin}; }
    // Per lane: the gap between the lane box and the other box, 0 when they overlap.
    SimdReal lane_distances(const SimdAabb& bv) const { return grow(bv).distance_to_origin(); }
};

// The two shapes of a query, the dispatcher `D` that answers for each part, and the bound of the
// other shape's box `aabb2` in the composite's frame (grown by `extra_margin`).
template <class D, TypedSimdCompositeShape S>
struct CompositeShapeShapePair {
    const D& dispatcher;
    Iso2 pos12;
    const S& g1;
    const Shape& g2;
    CompositeShapeBoxBound bound;

    CompositeShapeShapePair(const D& d, const Iso2& pos, const S& composite, const Shape& shape, const Aabb& aabb2,
                            Real extra_margin = 0.0f)
        : dispatcher(d),
          pos12(pos),
          g1(composite),
          g2(shape),
          bound(CompositeShapeBoxBound::from_aabb(aabb2, extra_margin)) {}

    // The lanes' box distances, and the lanes strictly below the best cost (a NaN cost never is).
    std::pair<SimdReal, SimdBool> lane_costs(const SimdAabb& bv, Real best_cost) const {
        const SimdReal costs = bound.lane_distances(bv);
        return {costs, costs.simd_lt(SimdReal::splat(best_cost))};
    }

    // Calls `f`(part pose or null, part, pose of shape 2 in the part's frame) for part `id`.
    template <class F>
    void with_part(const typename S::PartId& id, F&& f) const {
        g1.map_untyped_part_at(id, [&](const Iso2* part_pose, const Shape& part, const NormalConstraints*) {
            f(part_pose, part, pos12_in_part(part_pose, pos12));
        });
    }
};

// What one leaf lane of a best-first composite query gives: nothing, a result offered at a cost,
// or a result that ends the walk.
template <class R>
struct LeafLaneAnswer {
    std::optional<R> result;
    Real weight = 0.0f;
    bool stop = false;

    static LeafLaneAnswer none() { return {}; }
    static LeafLaneAnswer offer(Real weight, R result) { return {std::move(result), weight, false}; }
    static LeafLaneAnswer stop_with(R result) { return {std::move(result), 0.0f, true}; }
};

// A leaf's outcome from `ask`(id) → `LeafLaneAnswer<R>`, called in lane order for the lanes set in
// `lanes` that hold a part. The walk keeps an offered result only when its cost beats the best one.
template <class R, class Id, class Ask>
SimdBestFirstVisitOutcome<R> answer_leaf_lanes(const LeafDataView<Id>& data, std::uint32_t lanes, Ask&& ask) {
    std::array<Real, 4> weights{};
    std::array<bool, 4> mask{};
    std::array<std::optional<R>, 4> results{};
    for (int k = 0; k < 4; ++k) {
        if (((lanes >> k) & 1u) == 0 || data[k] == nullptr) continue;
        LeafLaneAnswer<R> answer = ask(*data[k]);
        if (answer.stop) return SimdBestFirstVisitOutcome<R>::stop(std::move(answer.result));
        if (!answer.result) continue;
        weights[k] = answer.weight;
        mask[k] = true;
        results[k] = std::move(answer.result);
    }
    return SimdBestFirstVisitOutcome<R>::continue_with(SimdReal::from_array(weights), SimdBool::from_array(mask),
                                                       std::move(results));
}

}  // namespace vistel2d
