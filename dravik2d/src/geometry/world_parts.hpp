#pragma once

namespace dravik2d {

class ColliderSet;
class ImpulseJointSet;
class IslandManager;
class MultibodyJointSet;
class NarrowPhase;
class RigidBodySet;

struct WorldPartsView;

// The stores of one world with the island manager and the narrow phase that index them: what
// the stages of a step and the checks over a world work on together. Built once by the caller
// and handed down by const reference; the parts themselves stay writable.
struct WorldParts {
    // Null in collision detection alone, which keeps no active lists and solves nothing.
    IslandManager* islands;
    RigidBodySet& bodies;
    ColliderSet& colliders;
    ImpulseJointSet& impulse_joints;
    MultibodyJointSet& multibody_joints;
    NarrowPhase& narrow_phase;

    // The same parts for the stages that only read them.
    WorldPartsView view() const;
};

// The parts of a world, read only.
struct WorldPartsView {
    // Null in collision detection alone.
    const IslandManager* islands;
    const RigidBodySet& bodies;
    const ColliderSet& colliders;
    const ImpulseJointSet& impulse_joints;
    const MultibodyJointSet& multibody_joints;
    const NarrowPhase& narrow_phase;
};

inline WorldPartsView WorldParts::view() const {
    return {islands, bodies, colliders, impulse_joints, multibody_joints, narrow_phase};
}

}  // namespace dravik2d
