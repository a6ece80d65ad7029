#pragma once

#include <cstddef>
#include <cstdint>

#include "dravik2d/src/dynamics/rigid_body_ccd.hpp"
#include "dravik2d/src/dynamics/rigid_body_changes.hpp"
#include "dravik2d/src/dynamics/rigid_body_components.hpp"
#include "dravik2d/src/dynamics/rigid_body_forces.hpp"
#include "dravik2d/src/dynamics/rigid_body_mass_props.hpp"
#include "dravik2d/src/dynamics/rigid_body_position.hpp"
#include "dravik2d/src/dynamics/rigid_body_type.hpp"
#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"
#include "dravik2d/src/utils/user_data.hpp"

namespace dravik2d {

// A rigid body: the moving (or fixed) frame that colliders and joints attach to. Its component
// records are read and written in place by the step, the island manager, continuous collision
// detection and the solver.
//
// A body store slot is four cache lines: the store's 16-byte header, then this record. A lookup by
// handle reads the header, so the first line is touched by every pass that finds the body by its
// handle; the fields are grouped so that each per-body pass touches few more (record offsets):
//   line 0 (0..47):    pose, velocity, type and flags: pose output, final pose, sleep test;
//   line 1 (48..111):  mass, damping, change flags, extra iterations: solver gather, force stage;
//   line 2 (112..175): forces, integrated velocity, colliders: force stage, write-back, final pose;
//   line 3 (176..239): sleep state, island indices, CCD: island search, sleep, contact sorting.
//
// Vectors and points given to the operations are in world space. A vector counts as non-zero
// when a component compares unequal to 0, so a NaN component counts as non-zero.
struct RigidBody {
    RigidBodyPosition pos{};
    RigidBodyVelocity velocity{};
    RigidBodyType body_type = RigidBodyType::Dynamic;
    // Contact priority group.
    std::int8_t dominance_group = 0;
    // A disabled body takes no part in the simulation.
    bool enabled = true;
    // Set by the multibody joint set while the body is a multibody link with a parent link.
    // Such a link must stay dynamic: `set_body_type` refuses any other type for it.
    bool multibody_child_link = false;
    RigidBodyMassProps mass_props{};
    RigidBodyDamping damping{};
    RigidBodyChanges changes = RigidBodyChanges::all();
    // Additional solver iterations requested for the body's island. 32 bits: more iterations than
    // that would never finish a step anyway.
    std::uint32_t extra_solver_iterations = 0;
    RigidBodyForces forces{};
    // The velocity with which the solver integrated `next_position` in the last step.
    RigidBodyVelocity integrated_velocity{};
    RigidBodyColliders colliders{};
    // Starts the last line of the slot.
    alignas(16) RigidBodySleepState sleep_state{};
    RigidBodyIslandIndices island{};
    RigidBodyCcd ccd{};
    UserData user_data = 0;

    // Wakes the body (flagging `SLEEP` when it was asleep); strong also restarts its sleep timer.
    void wake_up(bool strong);
    // Zero velocity, asleep, sleep timer full; no change flag.
    void sleep();

    void add_force(Vec2 force, bool wake_up);
    void add_force_at_point(Vec2 force, Vec2 point, bool wake_up);
    // Clears the user force (not the torque).
    void reset_forces(bool wake_up);
    // The user force of a dynamic body; zero for any other type.
    Vec2 user_force() const;

    void apply_impulse(Vec2 impulse, bool wake_up);
    void apply_impulse_at_point(Vec2 impulse, Vec2 point, bool wake_up);

    void set_linvel(Vec2 linvel, bool wake_up);
    // Sets both the pose and the next pose.
    void set_position(const Iso2& pose, bool wake_up);
    void set_body_type(RigidBodyType type, bool wake_up);
    // Locks or unlocks the rotations; only the one about z acts in the plane. Sets no change flag.
    void restrict_rotations(bool allow_x, bool allow_y, bool allow_z, bool wake_up);
    // Replaces the additional mass properties; the step recomputes the mass from them.
    void do_set_additional_mass_properties(const RigidBodyAdditionalMassProps& props, bool wake_up);

    void update_world_mass_properties() { mass_props.update_world_mass_properties(pos.position); }
    // The step's force stage for the body: its world mass properties, then its effective force
    // and torque under `gravity`.
    void update_effective_force(Vec2 gravity) {
        update_world_mass_properties();
        forces.compute_effective_force_and_torque(gravity, mass_props.effective_mass());
    }
    // The step's CCD flag for the body over dt, from its integrated velocity (and its forces when
    // asked); returns it. A body without CCD keeps its flag and counts as not fast.
    bool update_ccd_active(Real dt, bool include_forces) {
        if (!ccd.ccd_enabled) return false;
        ccd.ccd_active = ccd.is_moving_fast(dt, integrated_velocity, include_forces ? &forces : nullptr);
        return ccd.ccd_active;
    }

    // Each flags its change when the value differs. A re-enabled body also gets SLEEP, so the
    // step puts it back among the active bodies.
    void set_enabled(bool enabled);
    void set_dominance_group(std::int8_t group);

    // Attaching colliders and recomputing the mass from them: geometry/collider_attachment.hpp.

    // Empties the collider list and the island indices, and forgets any multibody link.
    void reset_internal_references();
    // Every field of `other` but the collider list, the island indices and the multibody link
    // flag (a child link keeps its dynamic type); all change flags.
    void copy_from(const RigidBody& other);

    bool is_moving() const;
    Iso2 predict_position_using_velocity(Real dt) const;
    Iso2 predict_position_using_velocity_and_forces(Real dt) const;
    // As `predict_position_using_velocity_and_forces`, but moving the centre of mass by at most
    // `max_dist`.
    Iso2 predict_position_using_velocity_and_forces_with_max_dist(Real dt, Real max_dist) const;

    Real kinetic_energy() const { return velocity.kinetic_energy(mass_props); }
    Real gravitational_potential_energy(Real dt, Vec2 gravity) const;
    Vec2 velocity_at_point(Vec2 point) const {
        return velocity.velocity_at_point(point, mass_props.world_center_of_mass);
    }
};

// 240 bytes: with the store's two words of bookkeeping and the user data's alignment, a slot takes
// 256; one more byte would take 272.
static_assert(sizeof(RigidBody) <= 240, "every body store slot holds this record: keep it small");

// Whether the record bytes [begin, end) sit on one cache line of the body's store slot, whose
// 16-byte header starts its first line. A field moved across a line makes its pass touch one more.
constexpr bool on_one_body_line(std::size_t begin, std::size_t end) { return (begin + 16) / 64 == (end + 15) / 64; }
static_assert(on_one_body_line(offsetof(RigidBody, pos), offsetof(RigidBody, mass_props)),
              "the pose, the velocity and the type share the line of the slot header");
static_assert(on_one_body_line(offsetof(RigidBody, mass_props), offsetof(RigidBody, forces)),
              "the mass, the damping and the change flags share a line");
static_assert(on_one_body_line(offsetof(RigidBody, forces), offsetof(RigidBody, sleep_state)),
              "the forces, the integrated velocity and the colliders share a line");
static_assert(on_one_body_line(offsetof(RigidBody, sleep_state), sizeof(RigidBody)),
              "the island search and sleep fields share the last line");

}  // namespace dravik2d
