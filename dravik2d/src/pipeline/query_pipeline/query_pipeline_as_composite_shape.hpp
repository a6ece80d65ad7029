#pragma once

#include "dravik2d/src/pipeline/query_pipeline/query_filter.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"

namespace dravik2d {

// The scene seen as one composite shape whose parts are the colliders that pass the filter, so
// that the composite-shape walks of the geometry layer answer scene queries. A part's pose is its
// collider's world pose; the composite's frame is the world.
class QueryPipelineAsCompositeShape {
public:
    using PartId = ColliderHandle;
    using PartShape = vistel2d::Shape;

    QueryPipelineAsCompositeShape(const QueryPipeline& pipeline, const RigidBodySet& bodies,
                                  const ColliderSet& colliders, const QueryFilter& filter)
        : pipeline_(pipeline), bodies_(bodies), colliders_(colliders), filter_(filter) {}

    const QueryPipeline::ColliderQbvh& typed_qbvh() const { return pipeline_.qbvh(); }

    // Calls `callback`(pose, shape, no normal constraints) once with the collider, unless the
    // handle is stale or the filter rejects it.
    template <class F>
    void map_typed_part_at(ColliderHandle handle, F&& callback) const {
        const Collider* collider = colliders_.get(handle);
        if (collider == nullptr || !filter_.test(bodies_, handle, *collider)) return;
        callback(&collider->position, *collider->shape, static_cast<const vistel2d::NormalConstraints*>(nullptr));
    }
    // The parts are seen through the `Shape` interface either way.
    template <class F>
    void map_untyped_part_at(ColliderHandle handle, F&& callback) const {
        map_typed_part_at(handle, std::forward<F>(callback));
    }

private:
    const QueryPipeline& pipeline_;
    const RigidBodySet& bodies_;
    const ColliderSet& colliders_;
    QueryFilter filter_;
};

static_assert(vistel2d::TypedSimdCompositeShape<QueryPipelineAsCompositeShape>);

}  // namespace dravik2d
