#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/types/feature_id.hpp"
#include "vistel2d/src/types/point_projection.hpp"

// Best-first point projections on the parts of a composite shape: box distances order the walk,
// and each leaf lane nearer than the best projection so far projects the point on its part.

namespace vistel2d {

namespace point_composite_detail {

enum class PartProjection : std::uint8_t { Plain, WithFeature, WithLocation };

// The lane result is always (projection, tail).
template <class S, PartProjection K>
struct Tail;
template <class S>
struct Tail<S, PartProjection::Plain> {
    using type = typename S::PartId;
};
template <class S>
struct Tail<S, PartProjection::WithFeature> {
    using type = std::pair<typename S::PartId, FeatureId>;
};
template <class S>
struct Tail<S, PartProjection::WithLocation> {
    static_assert(PointQueryWithLocation<typename S::PartShape>, "the parts do not tell where a projection lies");
    using type = std::pair<typename S::PartId, typename S::PartShape::Location>;
};

template <TypedSimdCompositeShape S, PartProjection K>
class PointPartsVisitor {
public:
    using PartId = typename S::PartId;
    using Result = std::pair<PointProjection, typename Tail<S, K>::type>;

    // With `solid`, the first part that reports the point inside ends the walk with its result.
    PointPartsVisitor(const S& shape, Vec2 point, bool solid)
        : simd_point_(SimdVec2::splat(point.x, point.y)), shape_(shape), point_(point), solid_(solid) {}

    SimdBestFirstVisitOutcome<Result> visit(Real best_cost, const SimdAabb& bv, const LeafDataView<PartId>* data) {
        const SimdReal dist = bv.distance_to_local_point(simd_point_);
        const SimdBool nearer = dist.simd_lt(SimdReal::splat(best_cost));
        if (data == nullptr) return SimdBestFirstVisitOutcome<Result>::continue_with(dist, nearer);

        const std::uint32_t candidates = nearer.bitmask();
        std::array<Real, 4> weights = dist.to_array();
        std::array<bool, 4> answered{};
        std::array<std::optional<Result>, 4> results{};
        for (int k = 0; k < 4; ++k) {
            const PartId* id = (*data)[k];
            if (((candidates >> k) & 1u) == 0 || id == nullptr) continue;
            std::optional<Result> answer;
            shape_.map_typed_part_at(
                *id, [&](const Iso2* pose, const typename S::PartShape& part, const NormalConstraints*) {
                    answer.emplace(project_part(*id, pose, part));
                });
            if (!answer) continue;
            // Lanes after this one are not projected.
            if (solid_ && answer->first.is_inside) return SimdBestFirstVisitOutcome<Result>::stop(std::move(answer));
            weights[k] = (answer->first.point - point_).norm();
            answered[k] = true;
            results[k] = std::move(answer);
        }
        return SimdBestFirstVisitOutcome<Result>::continue_with(SimdReal::from_array(weights),
                                                                SimdBool::from_array(answered), std::move(results));
    }

private:
    template <class Part>
    Result project_part(const PartId& id, const Iso2* pose, const Part& part) const {
        if constexpr (K == PartProjection::Plain) {
            return {pose != nullptr ? part.project_point(*pose, point_, solid_)
                                    : part.project_local_point(point_, solid_),
                    id};
        } else if constexpr (K == PartProjection::WithFeature) {
            // The part's own projection with feature never takes the solid flag.
            auto [proj, feature] = pose != nullptr ? part.project_point_and_get_feature(*pose, point_)
                                                   : part.project_local_point_and_get_feature(point_);
            return {proj, {id, feature}};
        } else {
            if (pose == nullptr) {
                auto [proj, location] = part.project_local_point_and_get_location(point_, solid_);
                return {proj, {id, location}};
            }
            auto [proj, location] = part.project_local_point_and_get_location(pose->inverse_transform_point(point_), solid_);
            return {proj.transform_by(*pose), {id, location}};
        }
    }

    SimdVec2 simd_point_;
    const S& shape_;
    Vec2 point_;
    bool solid_;
};

}  // namespace point_composite_detail

// Nearest projection on the parts; lane results are (`PointProjection`, part id).
template <TypedSimdCompositeShape S>
class PointCompositeShapeProjBestFirstVisitor
    : public point_composite_detail::PointPartsVisitor<S, point_composite_detail::PartProjection::Plain> {
public:
    using point_composite_detail::PointPartsVisitor<S, point_composite_detail::PartProjection::Plain>::PointPartsVisitor;
};

// Nearest projection with the part's own feature; lane results are (`PointProjection`,
// (part id, `FeatureId`)). The solid flag only decides whether an inside answer ends the walk.
template <TypedSimdCompositeShape S>
class PointCompositeShapeProjWithFeatureBestFirstVisitor
    : public point_composite_detail::PointPartsVisitor<S, point_composite_detail::PartProjection::WithFeature> {
public:
    using point_composite_detail::PointPartsVisitor<
        S, point_composite_detail::PartProjection::WithFeature>::PointPartsVisitor;
};

// Nearest projection with where on the part it lies (a part type with a `Location`: triangles,
// segments); lane results are (`PointProjection`, (part id, location)).
template <TypedSimdCompositeShape S>
class PointCompositeShapeProjWithLocationBestFirstVisitor
    : public point_composite_detail::PointPartsVisitor<S, point_composite_detail::PartProjection::WithLocation> {
public:
    using point_composite_detail::PointPartsVisitor<
        S, point_composite_detail::PartProjection::WithLocation>::PointPartsVisitor;
};

// The projection with a maximum distance of the composites that project without a bound first:
// none when no part was met or the projection lies farther than `max_dist` (one exactly at it
// is kept).
template <class Result>
std::optional<PointProjection> projection_within(const std::optional<Result>& best, Vec2 point, Real max_dist) {
    if (!best || (best->first.point - point).norm() > max_dist) return std::nullopt;
    return best->first;
}

}  // namespace vistel2d
