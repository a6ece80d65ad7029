#pragma once

#include <span>
#include <vector>

#include "dravik2d/src/dynamics/solver/island_solver.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/src/utils/flush_to_zero.hpp"
#include "dravik2d/tests/geometry_scene_support.hpp"

namespace dravik2d::test {

// A span solved in one substep of h, with the built-in settings unless given.
inline SubstepContext one_substep(Real h, const StepParameters& settings = {}) {
    return SubstepContext::of(settings, h, 1);
}

// The builder placed at `translation`, turned by `angle`.
inline RigidBodyBuilder at(RigidBodyBuilder builder, Vec2 translation, Real angle = 0.0f) {
    builder.position = Iso2::new_(translation, angle);
    return builder;
}

// Makes the given dynamic bodies active and lays them out in islands by one island update: with
// nothing touching, fewer than 128 bodies form one island. Their change flags are taken as the
// step takes them.
inline void make_islands(IslandManager& islands, RigidBodySet& bodies, std::span<const RigidBodyHandle> handles,
                         const ImpulseJointSet& joints = ImpulseJointSet(),
                         const MultibodyJointSet& multibodies = MultibodyJointSet()) {
    for (const RigidBodyHandle h : handles) {
        bodies.index_mut_internal(h).changes = {};
        islands.wake_up(bodies, h, true);
    }
    update_active_set_with_contacts(islands, 1.0f / 60.0f, 1.0f, bodies, ColliderSet(), NarrowPhase(), joints,
                                    multibodies, 128);
}

// A world stepped the way the step driver steps it, as far as the solver is concerned: collision
// detection, the island update, the active contacts and joints of each island, world mass
// properties and forces, one solve per island under flush-to-zero, then the next poses made
// current with the colliders following.
struct SolverScene : Scene {
    StepParameters params;
    Vec2 gravity{0.0f, -9.81f};
    std::vector<IslandSolver> solvers;
    std::vector<std::vector<std::size_t>> island_manifolds;
    std::vector<std::vector<EdgeIndex>> island_joints;
    std::vector<std::uint32_t> active_pairs;
    std::vector<ContactManifold*> manifolds;
    std::vector<ColliderHandle> moved;
    std::vector<RigidBodyHandle> woken;
    // Islands with fewer contact constraints solve them one at a time; the same for joints.
    std::size_t min_contacts_in_lanes = 0;
    std::size_t min_joints_in_lanes = 0;

    SolverScene() {
        dt = params.timestep;
        prediction = params.prediction_margin;
    }

    // A body with one collider, whose mass it takes. Without `contacts` the collider touches
    // nothing (bodies held apart by joints).
    RigidBodyHandle add(RigidBodyBuilder body, ColliderBuilder collider, bool contacts = true) {
        if (!contacts) collider.collision_groups = {Group::NONE, Group::NONE};
        const RigidBodyHandle handle = bodies.insert(body);
        attach(std::move(collider), handle);
        return handle;
    }

    ImpulseJointHandle join(RigidBodyHandle body1, RigidBodyHandle body2, GenericJoint joint) {
        return *impulse_joints.insert(bodies, body1, body2, joint, true);
    }

    const RigidBody& body(RigidBodyHandle h) const { return bodies.index(h); }

    void step() {
        // Multibodies follow their root bodies and place their links.
        for (auto [index, mb] : multibody_joints.multibodies_mut()) {
            mb.forward_kinematics(bodies, true);
            mb.update_rigid_bodies_internal(bodies, true, false, false);
        }
        detect(moved);
        moved.clear();
        impulse_joints.take_wake_up(woken);
        for (const RigidBodyHandle h : woken) islands.wake_up(bodies, h, true);
        multibody_joints.take_wake_up(woken);
        for (const RigidBodyHandle h : woken) islands.wake_up(bodies, h, true);
        update_islands(params.min_island_bodies, params.length_scale);
        const std::size_t count = islands.num_islands();
        if (island_manifolds.size() < count) island_manifolds.resize(count);
        if (island_joints.size() < count) island_joints.resize(count);
        if (solvers.size() < count) solvers.resize(count);
        for (IslandSolver& s : solvers) {
            s.velocity_solver.use_lanes_from({min_contacts_in_lanes, min_joints_in_lanes});
        }
        manifolds.clear();
        narrow_phase.select_active_contacts(islands, bodies, active_pairs, manifolds, island_manifolds);
        impulse_joints.select_active_interactions(islands, bodies, island_joints);
        for (const RigidBodyHandle h : islands.active_dynamic_bodies()) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.update_world_mass_properties();
            b.forces.compute_effective_force_and_torque(gravity, b.mass_props.effective_mass());
        }
        {
            const auto ftz = FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero();
            for (std::size_t i = 0; i < count; ++i) {
                solvers[i].init_and_solve(i, params, StepContext::of(params.timestep), parts(), manifolds,
                                          island_manifolds[i], island_joints[i]);
            }
        }
        for (const RigidBodyHandle h : islands.active_dynamic_bodies()) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.pos.position = b.pos.next_position;
            update_positions(b.colliders, colliders, moved, b.pos.position);
            b.update_world_mass_properties();
        }
    }

    void run(int steps) {
        for (int i = 0; i < steps; ++i) step();
    }
};

}  // namespace dravik2d::test
