#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/ccd/ccd_solver.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/pipeline/physics_pipeline.hpp"
#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"

namespace korvath2d {

using dravik2d::ImpulseJointHandle;
using dravik2d::RigidBodyHandle;
using vistel2d::Real;
using vistel2d::Vec2;

// One simulation behind the host's opaque pointer: every part of the engine, the ids handed out
// and the pose buffer.
//
// Ids are indices into `body_handles` and `joint_handles`. Both lists only grow, so an id is handed
// out once; a removed record keeps its entry, and its stale handle makes every later call on the id
// fail. `poses` holds three entries (x, y, angle) per entry of `body_handles`.
//
// Each operation checks all its arguments before it changes anything and answers a refusal with
// the sentinel of its C function (-1 or false). The operations are noexcept: nothing unwinds into
// a host; should anything throw (memory exhausted), the process ends.
struct World {
    dravik2d::PhysicsPipeline pipeline;
    dravik2d::IslandManager islands;
    dravik2d::BroadPhaseMultiSap broad_phase;
    dravik2d::NarrowPhase narrow_phase;
    dravik2d::RigidBodySet bodies;
    dravik2d::ColliderSet colliders;
    dravik2d::ImpulseJointSet impulse_joints;
    // Stays empty: no operation adds to it, but the step takes it.
    dravik2d::MultibodyJointSet multibody_joints;
    dravik2d::CCDSolver ccd_solver;
    std::vector<RigidBodyHandle> body_handles;
    std::vector<ImpulseJointHandle> joint_handles;
    std::vector<double> poses;
    dravik2d::StepParameters parameters;
    Vec2 gravity;

    World(Vec2 gravity, Real timestep);

    // Null for a non-finite number or a time step that is not positive once narrowed.
    static World* create(double gx, double gy, double dt) noexcept;

    // kind 0: a box of half-extents (a, b); kind 1: a disc of radius a. A mass of 0 makes a fixed
    // body. The new id, or -1.
    std::int32_t add_body(std::uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                          double restitution) noexcept;
    // A pin at local anchors of two different live bodies, which then no longer collide. The new
    // id, or -1.
    std::int32_t pin(std::uint32_t body_a, std::uint32_t body_b, double ax, double ay, double bx, double by) noexcept;
    // Whether a joint was removed.
    bool detach(std::uint32_t joint) noexcept;
    bool impulse(std::uint32_t body, double ix, double iy, double px, double py) noexcept;
    bool velocity(std::uint32_t body, double vx, double vy) noexcept;
    bool remove(std::uint32_t body) noexcept;
    bool damping(std::uint32_t body, double damping) noexcept;
    bool release(std::uint32_t body, double mass) noexcept;
    // One step of the engine with the built-in settings, then the poses of the live bodies.
    void step() noexcept;

private:
    // The handle of a live body id; none for an id never handed out or a removed body.
    std::optional<RigidBodyHandle> live_body(std::uint32_t id) const;
    // The poses a step changed: those of the bodies made since the last step and of the active
    // ones. The active dynamic bodies' are written by `PoseWriter` as the step's last walk leaves
    // each body; this writes the rest.
    struct PoseWriter;
    void write_poses();
    void write_pose(std::size_t id, const dravik2d::RigidBody& body);
    // The same for an active body, by its handle.
    void write_pose(RigidBodyHandle handle, const dravik2d::RigidBody& body);
    // The shape of a new body: the last one made, when kind and size are the same.
    vistel2d::SharedShape shape_of(std::uint32_t kind, Real a, Real b);

    // The id of the body in each slot of the body store, for the bodies made here (all of them).
    std::vector<std::uint32_t> id_of_slot_;
    // Ids below it have had a pose written by a step.
    std::size_t posed_ = 0;
    // Whether a step ran: the first one fits the body and collider stores.
    bool stepped_ = false;
    // The last shape made, shared by every later body of its kind and size: most worlds repeat one
    // box or disc, and a shape of its own cost each body a heap block.
    struct MadeShape {
        std::uint32_t kind;
        Real a;
        Real b;
        vistel2d::SharedShape shape;
    };
    std::optional<MadeShape> last_shape_;
};

}  // namespace korvath2d
