#pragma once

// Ray casts and point queries on composite shapes by a depth-first walk of the part tree: every
// part whose box passes the lane test is asked with its own query, and the best answer is kept.
// The answers are exact; among parts that tie, the first one the walk reaches stays.

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/query/point.hpp"
#include "vistel2d/src/query/ray.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"

namespace vistel2d {

namespace composite_query_detail {

inline Real time_of(Real t) { return t; }
inline Real time_of(const RayHit& hit) { return hit.time_of_impact; }

inline const PointProjection& projection_of(const PointProjection& p) { return p; }
template <class X>
const PointProjection& projection_of(const std::pair<PointProjection, X>& p) {
    return p.first;
}

// Depth-first visitor: `lane_mask`(box) picks the lanes to enter, `on_part`(datum) is called for
// each picked leaf lane and ends the walk by answering false.
template <class T, class LaneMask, class OnPart>
struct PartLaneVisitor {
    LaneMask lane_mask;
    OnPart on_part;

    SimdVisitOutcome visit(const SimdAabb& bv, const LeafDataView<T>* data) {
        const SimdBool mask = lane_mask(bv);
        if (data != nullptr) {
            const std::uint32_t bits = mask.bitmask();
            for (int k = 0; k < 4; ++k) {
                const T* datum = (*data)[k];
                if (((bits >> k) & 1u) != 0 && datum != nullptr && !on_part(*datum)) return SimdVisitOutcome::stop();
            }
        }
        return SimdVisitOutcome::continue_with(mask);
    }
};

template <class T, class LaneMask, class OnPart>
bool walk_parts(const Qbvh<T>& tree, LaneMask&& lane_mask, OnPart&& on_part) {
    PartLaneVisitor<T, std::remove_cvref_t<LaneMask>, std::remove_cvref_t<OnPart>> visitor{
        std::forward<LaneMask>(lane_mask), std::forward<OnPart>(on_part)};
    return tree.traverse_depth_first_node(visitor, 0);
}

}  // namespace composite_query_detail

// The earliest part answer along the ray, as (part id, answer). `cast_part`(pose, part) returns the
// part's optional answer (a time of impact or a `RayHit`) in the composite's frame, bounded by
// `max_time_of_impact`; only parts whose box the ray enters within that bound are asked.
template <TypedSimdCompositeShape S, class CastPart>
auto cast_ray_on_parts(const S& shape, const Ray& ray, Real max_time_of_impact, CastPart&& cast_part) {
    using Id = typename S::PartId;
    using Answer =
        typename std::invoke_result_t<CastPart&, const Iso2*, const typename S::PartShape&>::value_type;
    std::optional<std::pair<Id, Answer>> best;
    Real best_time = std::numeric_limits<Real>::infinity();
    const SimdRay simd_ray = SimdRay::splat(ray);
    const SimdReal simd_max = SimdReal::splat(max_time_of_impact);
    composite_query_detail::walk_parts(
        shape.typed_qbvh(),
        [&](const SimdAabb& bv) {
            auto [hit, entry] = bv.cast_local_ray(simd_ray, simd_max);
            // A part can only beat the best so far if the ray enters its box strictly earlier.
            return hit & entry.simd_lt(SimdReal::splat(best_time));
        },
        [&](const Id& id) {
            shape.map_typed_part_at(
                id, [&](const Iso2* pose, const typename S::PartShape& part, const NormalConstraints*) {
                    std::optional<Answer> answer = cast_part(pose, part);
                    if (answer && composite_query_detail::time_of(*answer) < best_time) {
                        best_time = composite_query_detail::time_of(*answer);
                        best.emplace(id, std::move(*answer));
                    }
                });
            return true;
        });
    return best;
}

// The nearest part answer to the point, as (part id, answer). `project_part`(pose, part) returns the
// part's projection in the composite's frame, alone or paired with more data. With
// `stop_when_inside`, the first answer flagged inside ends the walk and is returned.
template <TypedSimdCompositeShape S, class ProjectPart>
auto project_point_on_parts(const S& shape, Vec2 point, bool stop_when_inside, ProjectPart&& project_part) {
    using Id = typename S::PartId;
    using Answer = std::remove_cvref_t<std::invoke_result_t<ProjectPart&, const Iso2*, const typename S::PartShape&>>;
    std::optional<std::pair<Id, Answer>> best;
    Real best_dist = std::numeric_limits<Real>::infinity();
    const SimdVec2 simd_point = SimdVec2::splat(point.x, point.y);
    composite_query_detail::walk_parts(
        shape.typed_qbvh(),
        [&](const SimdAabb& bv) { return bv.distance_to_local_point(simd_point).simd_lt(SimdReal::splat(best_dist)); },
        [&](const Id& id) {
            bool stop = false;
            shape.map_typed_part_at(
                id, [&](const Iso2* pose, const typename S::PartShape& part, const NormalConstraints*) {
                    Answer answer = project_part(pose, part);
                    const PointProjection& proj = composite_query_detail::projection_of(answer);
                    if (stop_when_inside && proj.is_inside) {
                        best.emplace(id, std::move(answer));
                        stop = true;
                        return;
                    }
                    const Real dist = (proj.point - point).norm();
                    if (dist < best_dist) {
                        best_dist = dist;
                        best.emplace(id, std::move(answer));
                    }
                });
            return !stop;
        });
    return best;
}

// Whether a part contains the point (closed test on the boxes, then each part's own test).
template <TypedSimdCompositeShape S>
bool parts_contain_point(const S& shape, Vec2 point) {
    bool found = false;
    const SimdVec2 simd_point = SimdVec2::splat(point.x, point.y);
    composite_query_detail::walk_parts(
        shape.typed_qbvh(), [&](const SimdAabb& bv) { return bv.contains_local_point(simd_point); },
        [&](const typename S::PartId& id) {
            shape.map_typed_part_at(
                id, [&](const Iso2* pose, const typename S::PartShape& part, const NormalConstraints*) {
                    found = pose != nullptr ? part.contains_local_point(pose->inverse_transform_point(point))
                                            : part.contains_local_point(point);
                });
            return !found;
        });
    return found;
}

}  // namespace vistel2d
