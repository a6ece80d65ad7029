#pragma once

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/broad_phase.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/event_handler_interface.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/geometry/physics_hooks_interface.hpp"
#include "dravik2d/src/geometry/world_parts.hpp"

namespace dravik2d {

class QueryPipeline;

// One world as a step's caller hands it over: its parts, the broad phase that feeds the narrow
// phase, and what the caller attached to the step.
struct StepWorld : WorldParts {
    BroadPhase& broad_phase;
    // Kept up to date when given.
    QueryPipeline* query_pipeline;
    PhysicsHooks& hooks;
    EventHandler& events;
};

}  // namespace dravik2d
