#include "dravik2d/src/pipeline/collision_pipeline.hpp"

namespace dravik2d {

CollisionPipeline::CollisionPipeline() { counters_.enabled = false; }

void CollisionPipeline::step(Real prediction_distance, BroadPhase& broad_phase, NarrowPhase& narrow_phase,
                             RigidBodySet& bodies, ColliderSet& colliders, QueryPipeline* query_pipeline,
                             PhysicsHooks& hooks, EventHandler& events) {
    StepWorld world{{nullptr, bodies, colliders, impulse_joints_, multibody_joints_, narrow_phase},
                    broad_phase, query_pipeline, hooks, events};
    // The bodies' list is taken after the colliders' changes were propagated, which may queue
    // their parents: taken before, those would stay flagged and listed.
    collision_detection_.take_user_changes(world);
    collision_detection_.detect(world, 0.0f, prediction_distance, true, counters_);
    collision_detection_.update_query_pipeline(world, true, counters_);
    collision_detection_.clear_changes(bodies, colliders);
}

}  // namespace dravik2d
