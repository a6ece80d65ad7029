#pragma once

namespace dravik2d {

class ColliderSet;
class ImpulseJointSet;
class IslandManager;
class MultibodyJointSet;
class RigidBodySet;

// The stores of one world as the stages below a step see them, built once per step and handed
// down by const reference. A store the solver writes (body velocities and poses, joint impulses,
// multibody velocities) stays mutable here; the others are read only.
struct StepContext {
    // Null in collision detection alone, which keeps no active lists and solves nothing.
    const IslandManager* islands;
    RigidBodySet& bodies;
    const ColliderSet& colliders;
    ImpulseJointSet& impulse_joints;
    MultibodyJointSet& multibody_joints;
};

}  // namespace dravik2d
