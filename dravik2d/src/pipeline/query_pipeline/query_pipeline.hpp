#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/broad_phase_qbvh.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/pipeline/query_pipeline/collider_aabb_generators.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_filter.hpp"
#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/query/nonlinear_rigid_motion.hpp"
#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/types/feature_id.hpp"
#include "vistel2d/src/types/point_projection.hpp"
#include "vistel2d/src/types/ray.hpp"

namespace dravik2d {

using vistel2d::FeatureId;
using vistel2d::NonlinearRigidMotion;
using vistel2d::PointProjection;
using vistel2d::QueryDispatcher;
using vistel2d::Ray;
using vistel2d::RayHit;
using vistel2d::ShapeCastHit;
using vistel2d::ShapeCastSettings;

// Answers scene queries (rays, points, shape casts, intersections, boxes) against the colliders of
// a `ColliderSet`, through a tree of their boxes. The tree holds the colliders as they were at the
// last rebuild or incremental update; the queries look each collider up again, so a removed one
// is never reported, but a moved one is found by its old box until the tree is updated.
//
// Queries allocate nothing: the walks keep their pending nodes in place. One pipeline may be
// queried from several threads at once; updates need it alone.
class QueryPipeline {
public:
    using ColliderQbvh = vistel2d::Qbvh<ColliderHandle>;

    // An empty tree and a default dispatcher of its own.
    QueryPipeline();
    // An empty tree asking `dispatcher` for the pairwise shape queries.
    template <std::derived_from<QueryDispatcher> D>
    static QueryPipeline with_query_dispatcher(D dispatcher) {
        return QueryPipeline(std::make_shared<const D>(std::move(dispatcher)));
    }

    const ColliderQbvh& qbvh() const { return qbvh_; }
    const QueryDispatcher& query_dispatcher() const { return *query_dispatcher_; }
    // Dilation of the node boxes at every full rebuild.
    Real dilation_factor() const { return dilation_factor_; }

    // Rebuilds the tree from the enabled colliders' current boxes.
    void update(const ColliderSet& colliders);
    // Rebuilds the tree from a generator's (handle, box) pairs (`CurrentAabb`,
    // `SweptAabbWithNextPosition`, `SweptAabbWithPredictedPosition`).
    template <class Generator>
    void update_with_generator(Generator&& generator) {
        qbvh_.clear_and_rebuild_with_splitter(std::forward<Generator>(generator),
                                              vistel2d::CenterDataSplitter{true}, dilation_factor_, build_workspace_);
    }
    // Takes out the removed colliders (by slot, whatever their generation), then queues each
    // modified collider still stored: an enabled one is inserted or refreshed, a disabled one taken
    // out, so that the tree holds what a full rebuild would. With `refit_and_rebalance` the queued
    // boxes are then recomputed and the changed paths rebuilt; the work follows what changed.
    // A refit that meets a collider no longer stored is fatal: "No element at index".
    void update_incremental(const ColliderSet& colliders, std::span<const ColliderHandle> modified,
                            std::span<const ColliderHandle> removed, bool refit_and_rebalance);

    // The first collider the ray hits within `max_time_of_impact`, with the time of impact. With
    // `solid`, a ray starting inside a collider hits it at 0.
    std::optional<std::pair<ColliderHandle, Real>> cast_ray(const RigidBodySet& bodies, const ColliderSet& colliders,
                                                            const Ray& ray, Real max_time_of_impact, bool solid,
                                                            const QueryFilter& filter) const;
    // The same with the world-space normal and the feature hit.
    std::optional<std::pair<ColliderHandle, RayHit>> cast_ray_and_get_normal(const RigidBodySet& bodies,
                                                                            const ColliderSet& colliders,
                                                                            const Ray& ray, Real max_time_of_impact,
                                                                            bool solid,
                                                                            const QueryFilter& filter) const;
    // The nearest projection of the point on a collider. With `solid`, a point inside a collider
    // projects on itself and ends the search.
    std::optional<std::pair<ColliderHandle, PointProjection>> project_point(const RigidBodySet& bodies,
                                                                            const ColliderSet& colliders, Vec2 point,
                                                                            bool solid,
                                                                            const QueryFilter& filter) const;
    // The nearest projection on a collider's boundary, with the feature it lies on.
    std::optional<std::tuple<ColliderHandle, PointProjection, FeatureId>> project_point_and_get_feature(
        const RigidBodySet& bodies, const ColliderSet& colliders, Vec2 point, const QueryFilter& filter) const;
    // One collider that the shape, standing at `shape_pos`, intersects.
    std::optional<ColliderHandle> intersection_with_shape(const RigidBodySet& bodies, const ColliderSet& colliders,
                                                          const Iso2& shape_pos, const vistel2d::Shape& shape,
                                                          const QueryFilter& filter) const;
    // The first collider the shape meets translating from `shape_pos` at `shape_vel`. Witness 1
    // and normal 1 of the hit are in world space, on the collider.
    std::optional<std::pair<ColliderHandle, ShapeCastHit>> cast_shape(const RigidBodySet& bodies,
                                                                      const ColliderSet& colliders,
                                                                      const Iso2& shape_pos, Vec2 shape_vel,
                                                                      const vistel2d::Shape& shape,
                                                                      ShapeCastSettings settings,
                                                                      const QueryFilter& filter) const;
    // The first collider the shape meets under `shape_motion` within [start_time, end_time].
    std::optional<std::pair<ColliderHandle, ShapeCastHit>> nonlinear_cast_shape(
        const RigidBodySet& bodies, const ColliderSet& colliders, const NonlinearRigidMotion& shape_motion,
        const vistel2d::Shape& shape, Real start_time, Real end_time, bool stop_at_penetration,
        const QueryFilter& filter) const;

    // Calls `callback`(handle) → bool for every collider whose tree box meets `aabb` (touching
    // counts); a false answer ends the walk. No filter: the caller looks the colliders up.
    template <class F>
    void colliders_with_aabb_intersecting_aabb(const Aabb& aabb, F&& callback) const {
        vistel2d::BoundingVolumeIntersectionsVisitor visitor(
            aabb, [&callback](const ColliderHandle& handle) -> bool { return callback(handle); });
        qbvh_.traverse_depth_first_node(visitor, 0);
    }

private:
    explicit QueryPipeline(std::shared_ptr<const QueryDispatcher> dispatcher);

    ColliderQbvh qbvh_;
    vistel2d::QbvhUpdateWorkspace qbvh_workspace_;
    vistel2d::QbvhBuildWorkspace build_workspace_;
    std::shared_ptr<const QueryDispatcher> query_dispatcher_;
    Real dilation_factor_ = 0.01f;
};

}  // namespace dravik2d
