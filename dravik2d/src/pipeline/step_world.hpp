#pragma once

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/broad_phase.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/event_handler.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/geometry/physics_hooks.hpp"
#include "dravik2d/src/geometry/step_context.hpp"

namespace dravik2d {

class QueryPipeline;

// The parts of one world that a step works on, as its caller hands them over.
struct StepWorld {
    // Null where no active lists are kept (collision detection alone): no body is filed or woken.
    IslandManager* islands;
    BroadPhase& broad_phase;
    NarrowPhase& narrow_phase;
    RigidBodySet& bodies;
    ColliderSet& colliders;
    ImpulseJointSet& impulse_joints;
    MultibodyJointSet& multibody_joints;
    // Kept up to date when given.
    QueryPipeline* query_pipeline;
    PhysicsHooks& hooks;
    EventHandler& events;
    // The same stores as the narrow phase and the solver take them.
    StepContext context;
};

}  // namespace dravik2d
