#pragma once

#include "dravik2d/src/data/counters.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/pipeline/collision_detection.hpp"

namespace dravik2d {

// Collision detection without dynamics: propagates the edits made since the last call, runs the
// broad and narrow phases with a zero time step and raises the events, the same way the step's
// first collision detection does. Bodies never move; colliders follow their parents.
class CollisionPipeline {
public:
    CollisionPipeline();

    // Afterwards the stores' modified and removed lists are empty and every stored record that
    // was modified has its change flags cleared, so a later edit queues it again.
    void step(Real prediction_distance, BroadPhase& broad_phase, NarrowPhase& narrow_phase, RigidBodySet& bodies,
              ColliderSet& colliders, QueryPipeline* query_pipeline, PhysicsHooks& hooks, EventHandler& events);

private:
    CollisionDetection collision_detection_;
    // Without joints: always empty, they only fill the places of the step's joint sets.
    ImpulseJointSet impulse_joints_;
    MultibodyJointSet multibody_joints_;
    // Disabled: nothing is timed.
    Counters counters_;
};

}  // namespace dravik2d
