#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/types/ray.hpp"

// Best-first ray casts on the parts of a composite shape: box entry times order the walk, and
// each leaf lane the ray enters before the best hit so far asks its part.

namespace vistel2d {

namespace ray_composite_detail {

// The part's answer for the ray, in the composite's frame: a time of impact, or a `RayHit`.
template <class Answer, class Part>
std::optional<Answer> cast_part(const Iso2* pose, const Part& part, const Ray& ray, Real max_time_of_impact,
                                bool solid) {
    if constexpr (std::is_same_v<Answer, RayHit>) {
        if (pose != nullptr) return part.cast_ray_and_get_normal(*pose, ray, max_time_of_impact, solid);
        return part.cast_local_ray_and_get_normal(ray, max_time_of_impact, solid);
    } else {
        if (pose != nullptr) return part.cast_ray(*pose, ray, max_time_of_impact, solid);
        return part.cast_local_ray(ray, max_time_of_impact, solid);
    }
}

inline Real time_of(Real t) { return t; }
inline Real time_of(const RayHit& hit) { return hit.time_of_impact; }

// Lane results are (part id, answer).
template <TypedSimdCompositeShape S, class Answer>
class RayPartsVisitor {
public:
    using PartId = typename S::PartId;
    using Result = std::pair<PartId, Answer>;

    RayPartsVisitor(const S& shape, const Ray& ray, Real max_time_of_impact, bool solid)
        : simd_ray_(SimdRay::splat(ray)),
          shape_(shape),
          ray_(ray),
          max_time_of_impact_(max_time_of_impact),
          solid_(solid) {}

    SimdBestFirstVisitOutcome<Result> visit(Real best_cost, const SimdAabb& bv, const LeafDataView<PartId>* data) {
        // The maximum time of impact prunes here only; the walk itself is unbounded.
        const auto [hit, entry] = bv.cast_local_ray(simd_ray_, SimdReal::splat(max_time_of_impact_));
        if (data == nullptr) return SimdBestFirstVisitOutcome<Result>::continue_with(entry, hit);

        const std::uint32_t candidates = (hit & entry.simd_lt(SimdReal::splat(best_cost))).bitmask();
        std::array<Real, 4> weights = entry.to_array();
        std::array<bool, 4> answered{};
        std::array<std::optional<Result>, 4> results{};
        for (int k = 0; k < 4; ++k) {
            const PartId* id = (*data)[k];
            if (((candidates >> k) & 1u) == 0 || id == nullptr) continue;
            shape_.map_typed_part_at(
                *id, [&](const Iso2* pose, const typename S::PartShape& part, const NormalConstraints*) {
                    // Bounded by the maximum time, not by the best hit: the walk compares them.
                    std::optional<Answer> answer =
                        cast_part<Answer>(pose, part, ray_, max_time_of_impact_, solid_);
                    if (!answer) return;
                    weights[k] = time_of(*answer);
                    answered[k] = true;
                    results[k].emplace(*id, std::move(*answer));
                });
        }
        return SimdBestFirstVisitOutcome<Result>::continue_with(SimdReal::from_array(weights),
                                                                SimdBool::from_array(answered), std::move(results));
    }

private:
    SimdRay simd_ray_;
    const S& shape_;
    Ray ray_;
    Real max_time_of_impact_;
    bool solid_;
};

}  // namespace ray_composite_detail

// Earliest time of impact on the parts; lane results are (part id, time of impact).
template <TypedSimdCompositeShape S>
class RayCompositeShapeToiBestFirstVisitor : public ray_composite_detail::RayPartsVisitor<S, Real> {
public:
    using ray_composite_detail::RayPartsVisitor<S, Real>::RayPartsVisitor;
};

// Earliest hit on the parts with its normal and the part's own feature; lane results are
// (part id, `RayHit` in the composite's frame).
template <TypedSimdCompositeShape S>
class RayCompositeShapeToiAndNormalBestFirstVisitor : public ray_composite_detail::RayPartsVisitor<S, RayHit> {
public:
    using ray_composite_detail::RayPartsVisitor<S, RayHit>::RayPartsVisitor;
};

}  // namespace vistel2d
