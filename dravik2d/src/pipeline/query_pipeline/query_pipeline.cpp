/*
 * Answers scene queries (ray casts, point projections, shape intersections and linear or nonlinear
 * shape casts) over a bounding-volume tree of collider handles, and keeps that tree in step with
 * the collider set. Each query wraps the pipeline, the body and collider sets and the filter in a
 * composite-shape view, so the filter is applied as the tree is searched, then hands it to a
 * best-first visitor that keeps the best hit. Shape tests go through the shared query dispatcher.
 * The tree reflects the colliders only as of the last `update` or refitting `update_incremental`.
 */
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"

#include "dravik2d/src/pipeline/query_pipeline/query_pipeline_as_composite_shape.hpp"
#include "vistel2d/src/query/visitors/intersection_composite_shape_shape_visitor.hpp"
#include "vistel2d/src/query/visitors/nonlinear_toi_composite_shape_shape_best_first_visitor.hpp"
#include "vistel2d/src/query/visitors/point_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/query/visitors/ray_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/query/visitors/toi_composite_shape_shape_best_first_visitor.hpp"

namespace dravik2d {

using Scene = QueryPipelineAsCompositeShape;

// Without a dispatcher argument, the pipeline uses vistel2d's default dispatcher.
QueryPipeline::QueryPipeline() : QueryPipeline(std::make_shared<const vistel2d::DefaultQueryDispatcher>()) {}

QueryPipeline::QueryPipeline(std::shared_ptr<const QueryDispatcher> dispatcher)
    : query_dispatcher_(std::move(dispatcher)) {}

// Rebuilds the tree whole from each enabled collider's box at its current pose.
void QueryPipeline::update(const ColliderSet& colliders) { update_with_generator(CurrentAabb(colliders)); }

void QueryPipeline::update_incremental(const ColliderSet& colliders, std::span<const ColliderHandle> modified,
                                       std::span<const ColliderHandle> removed, bool refit_and_rebalance) {
    // Removals go first, so a handle that is also listed among the modified ones and still enabled
    // ends up inserted again.
    for (const ColliderHandle handle : removed) qbvh_.remove(handle);
    for (const ColliderHandle handle : modified) {
        const Collider* collider = colliders.get(handle);
        // A handle no longer in the set is skipped; the removed list is what takes it out of the
        // tree.
        if (collider == nullptr) continue;
        // The step lists a disabled collider among the removed ones too; taken out here as well,
        // it stays out whatever the lists say, as it would after a full rebuild.
        if (collider->is_enabled()) {
            qbvh_.pre_update_or_insert(handle);
        } else {
            qbvh_.remove(handle);
        }
    }
    // Without a refit the marked leaves keep their old boxes, and queries search with those until
    // a later call refits.
    if (!refit_and_rebalance) return;
    // Refit and rebalance both reuse `qbvh_workspace_` across calls. The refit reads boxes through
    // `index`, so each marked handle must still be in `colliders`.
    qbvh_.refit(0.0f, qbvh_workspace_,
                [&colliders](const ColliderHandle& handle) { return colliders.index(handle).compute_aabb(); });
    qbvh_.rebalance(0.0f, qbvh_workspace_);
}

// Returns the hit collider and the time of impact along `ray`, the smallest one found within
// `max_time_of_impact` among colliders the filter accepts.
std::optional<std::pair<ColliderHandle, Real>> QueryPipeline::cast_ray(const RigidBodySet& bodies,
                                                                       const ColliderSet& colliders, const Ray& ray,
                                                                       Real max_time_of_impact, bool solid,
                                                                       const QueryFilter& filter) const {
    const Scene scene(*this, bodies, colliders, filter);
    return vistel2d::best_first_on_composite(
        scene, vistel2d::RayCompositeShapeToiBestFirstVisitor<Scene>(scene, ray, max_time_of_impact, solid));
}

// As `cast_ray`, with the hit's normal returned in the `RayHit`.
std::optional<std::pair<ColliderHandle, RayHit>> QueryPipeline::cast_ray_and_get_normal(
    const RigidBodySet& bodies, const ColliderSet& colliders, const Ray& ray, Real max_time_of_impact, bool solid,
    const QueryFilter& filter) const {
    const Scene scene(*this, bodies, colliders, filter);
    return vistel2d::best_first_on_composite(
        scene, vistel2d::RayCompositeShapeToiAndNormalBestFirstVisitor<Scene>(scene, ray, max_time_of_impact, solid));
}

std::optional<std::pair<ColliderHandle, PointProjection>> QueryPipeline::project_point(
    const RigidBodySet& bodies, const ColliderSet& colliders, Vec2 point, bool solid,
    const QueryFilter& filter) const {
    const Scene scene(*this, bodies, colliders, filter);
    const auto best = vistel2d::best_first_on_composite(
        scene, vistel2d::PointCompositeShapeProjBestFirstVisitor<Scene>(scene, point, solid));
    if (!best) return std::nullopt;
    // The visitor yields (projection, handle); the pair is swapped to put the handle first, as the
    // other queries do.
    return std::pair{best->second, best->first};
}

std::optional<std::tuple<ColliderHandle, PointProjection, FeatureId>> QueryPipeline::project_point_and_get_feature(
    const RigidBodySet& bodies, const ColliderSet& colliders, Vec2 point, const QueryFilter& filter) const {
    // No `solid` argument here: the walk is always non-solid.
    const Scene scene(*this, bodies, colliders, filter);
    // Not solid: the projection lies on a boundary, where the feature is.
    const auto best = vistel2d::best_first_on_composite(
        scene, vistel2d::PointCompositeShapeProjWithFeatureBestFirstVisitor<Scene>(scene, point, false));
    if (!best) return std::nullopt;
    // The visitor yields (projection, (handle, feature)); reordered into (handle, projection,
    // feature).
    return std::tuple{best->second.first, best->first, best->second.second};
}

std::optional<ColliderHandle> QueryPipeline::intersection_with_shape(const RigidBodySet& bodies,
                                                                     const ColliderSet& colliders,
                                                                     const Iso2& shape_pos,
                                                                     const vistel2d::Shape& shape,
                                                                     const QueryFilter& filter) const {
    const Scene scene(*this, bodies, colliders, filter);
    // When no collider intersects the shape, the best-first walk below asks every collider in the
    // tree; a depth-first walk through the boxes that overlap the shape's box tells so first, at
    // the cost of a few. (Only a collider whose box in the tree no longer holds it could be missed,
    // as by every other query.)
    if (!vistel2d::intersection_test_composite_shape_shape(*query_dispatcher_, shape_pos, scene, shape)) {
        return std::nullopt;
    }
    // Runs only when the pre-test above has found an intersection; this walk names one
    // intersecting collider.
    const auto best = vistel2d::best_first_on_composite(
        scene, vistel2d::IntersectionCompositeShapeShapeBestFirstVisitor<QueryDispatcher, Scene>(
                   *query_dispatcher_, shape_pos, scene, shape));
    if (!best) return std::nullopt;
    // Only the handle is returned.
    return best->first;
}

// The shape moves at constant velocity `shape_vel` from `shape_pos` against colliders held at
// their current poses; `settings` goes to the visitor unchanged.
std::optional<std::pair<ColliderHandle, ShapeCastHit>> QueryPipeline::cast_shape(
    const RigidBodySet& bodies, const ColliderSet& colliders, const Iso2& shape_pos, Vec2 shape_vel,
    const vistel2d::Shape& shape, ShapeCastSettings settings, const QueryFilter& filter) const {
    const Scene scene(*this, bodies, colliders, filter);
    return vistel2d::best_first_on_composite(
        scene, vistel2d::TOICompositeShapeShapeBestFirstVisitor<QueryDispatcher, Scene>(
                   *query_dispatcher_, shape_pos, shape_vel, scene, shape, settings));
}

// Searches for the first impact of the shape moving along `shape_motion` between `start_time` and
// `end_time`; `stop_at_penetration` is handed to the visitor as given.
std::optional<std::pair<ColliderHandle, ShapeCastHit>> QueryPipeline::nonlinear_cast_shape(
    const RigidBodySet& bodies, const ColliderSet& colliders, const NonlinearRigidMotion& shape_motion,
    const vistel2d::Shape& shape, Real start_time, Real end_time, bool stop_at_penetration,
    const QueryFilter& filter) const {
    const Scene scene(*this, bodies, colliders, filter);
    // The scene stands still; each collider's motion is this one started at the collider's pose.
    return vistel2d::best_first_on_composite(
        scene, vistel2d::NonlinearTOICompositeShapeShapeBestFirstVisitor<QueryDispatcher, Scene>(
                   *query_dispatcher_, NonlinearRigidMotion::identity(), scene, shape_motion, shape, start_time,
                   end_time, stop_at_penetration));
}

}  // namespace dravik2d
