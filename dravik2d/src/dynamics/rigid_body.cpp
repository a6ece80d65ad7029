/*
 * Implements the operations on a body record. Each setter returns early when nothing would change;
 * otherwise it sets the change flags the step consumes and, when asked, wakes the body. Forces and
 * impulses reach only dynamic bodies. The prediction methods work on copies and write nothing.
 */
#include "dravik2d/src/dynamics/rigid_body.hpp"

#include <cmath>

#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/log.hpp"

namespace dravik2d {

namespace {

// A NaN component compares unequal to 0, so it counts as non-zero.
bool is_nonzero(Vec2 v) { return v.x != 0.0f || v.y != 0.0f; }

// A multibody link with a parent moves only through its joint: it cannot be fixed or kinematic.
bool refuses_type(const RigidBody& body, RigidBodyType type) {
    // Only a child link asked to leave the dynamic type is refused, and each refusal logs a
    // warning.
    if (!body.multibody_child_link || type == RigidBodyType::Dynamic) return false;
    vistel2d::log(vistel2d::LogLevel::Warn, "dravik2d::dynamics::rigid_body",
                  "A multibody link that is not a root must stay dynamic: body type change refused.");
    return true;
}

}  // namespace

void RigidBody::wake_up(bool strong) {
    // SLEEP is flagged only on a transition from asleep. A weak wake keeps the timer, so the body
    // may fall asleep again soon.
    if (sleep_state.sleeping) changes |= RigidBodyChanges::SLEEP;
    sleep_state.sleeping = false;
    if (strong) sleep_state.time_since_can_sleep = 0.0f;
}

void RigidBody::sleep() {
    sleep_state.sleeping = true;
    // The timer is set to its limit, as if the body had already been slow for the whole delay.
    sleep_state.time_since_can_sleep = sleep_state.time_until_sleep;
    velocity = RigidBodyVelocity::zero();
}

void RigidBody::add_force(Vec2 force, bool wake) {
    if (!is_nonzero(force) || body_type != RigidBodyType::Dynamic) return;
    forces.user_force += force;
    if (wake) wake_up(true);
}

void RigidBody::add_force_at_point(Vec2 force, Vec2 point, bool wake) {
    if (!is_nonzero(force) || body_type != RigidBodyType::Dynamic) return;
    // The torque is taken about the world centre of mass as last computed by
    // update_world_mass_properties.
    forces.apply_force_at_point(mass_props, force, point);
    if (wake) wake_up(true);
}

void RigidBody::reset_forces(bool wake) {
    // Only the force is tested, so a body with a torque but no force returns here and is not
    // woken.
    if (!is_nonzero(forces.user_force)) return;
    forces.user_force = Vec2::zeros();
    if (wake) wake_up(true);
}

Vec2 RigidBody::user_force() const {
    return body_type == RigidBodyType::Dynamic ? forces.user_force : Vec2::zeros();
}

void RigidBody::apply_impulse(Vec2 impulse, bool wake) {
    if (!is_nonzero(impulse) || body_type != RigidBodyType::Dynamic) return;
    velocity.apply_impulse(mass_props, impulse);
    if (wake) wake_up(true);
}

void RigidBody::apply_impulse_at_point(Vec2 impulse, Vec2 point, bool wake) {
    // The lever arm runs from the world centre of mass. The linear part goes through
    // apply_impulse, which makes its own checks.
    const Real torque = (point - mass_props.world_center_of_mass).perp(impulse);
    apply_impulse(impulse, wake);
    if (torque == 0.0f || body_type != RigidBodyType::Dynamic) return;
    // s squared is the effective inverse angular inertia, which is 0 under a rotation lock.
    // Example: torque 2 and s 0.5 add 2 × 0.25 = 0.5 to angvel.
    const Real s = mass_props.effective_inverse_inertia_sqrt;
    velocity.angvel += torque * s * s;
    if (wake) wake_up(true);
}

void RigidBody::set_linvel(Vec2 linvel, bool wake) {
    if (linvel == velocity.linvel) return;
    switch (body_type) {
        case RigidBodyType::Dynamic:
            velocity.linvel = linvel;
            if (wake) wake_up(true);
            break;
        // A velocity-based kinematic body takes the velocity but is never woken; fixed and
        // position-based bodies ignore it.
        case RigidBodyType::KinematicVelocityBased: velocity.linvel = linvel; break;
        case RigidBodyType::Fixed:
        case RigidBodyType::KinematicPositionBased: break;
    }
}

void RigidBody::set_position(const Iso2& pose, bool wake) {
    if (pos.position == pose && pos.next_position == pose) return;
    changes |= RigidBodyChanges::POSITION;
    pos.position = pose;
    pos.next_position = pose;
    // Refreshed at once, so impulses applied before the next step use the new centre of mass.
    update_world_mass_properties();
    if (wake && body_type == RigidBodyType::Dynamic) wake_up(true);
}

void RigidBody::set_body_type(RigidBodyType type, bool wake) {
    if (type == body_type || refuses_type(*this, type)) return;
    changes |= RigidBodyChanges::TYPE;
    body_type = type;
    // Only a fixed body loses its velocity; the other types keep theirs.
    if (type == RigidBodyType::Fixed) velocity = RigidBodyVelocity::zero();
    if (wake && type == RigidBodyType::Dynamic) wake_up(true);
}

void RigidBody::restrict_rotations(bool allow_x, bool allow_y, bool allow_z, bool wake) {
    const LockedAxes rotations = LockedAxes::ROTATION_LOCKED;
    const LockedAxes wanted = (allow_x ? LockedAxes::empty() : LockedAxes::ROTATION_LOCKED_X) |
                              (allow_y ? LockedAxes::empty() : LockedAxes::ROTATION_LOCKED_Y) |
                              (allow_z ? LockedAxes::empty() : LockedAxes::ROTATION_LOCKED_Z);
    LockedAxes& locked = mass_props.locked_axes;
    // Only the rotation bits are compared and replaced; the translation locks survive the set
    // difference below.
    if ((locked & rotations) == wanted) return;
    if (wake && body_type == RigidBodyType::Dynamic) wake_up(true);
    locked = (locked - rotations) | wanted;
    update_world_mass_properties();
}

void RigidBody::do_set_additional_mass_properties(const RigidBodyAdditionalMassProps& props, bool wake) {
    if (mass_props.additional_mass_properties == props) return;
    // The mass is not recomputed here: the step sees this flag and re-sums the colliders and the
    // additions.
    changes |= RigidBodyChanges::LOCAL_MASS_PROPERTIES;
    mass_props.additional_mass_properties = props;
    if (wake && body_type == RigidBodyType::Dynamic) wake_up(true);
}

void RigidBody::set_enabled(bool on) {
    if (on == enabled) return;
    changes |= RigidBodyChanges::ENABLED_OR_DISABLED;
    if (on) changes |= RigidBodyChanges::SLEEP;
    enabled = on;
}

void RigidBody::set_dominance_group(std::int8_t group) {
    if (group == dominance_group) return;
    changes |= RigidBodyChanges::DOMINANCE;
    dominance_group = group;
}

void RigidBody::reset_internal_references() {
    colliders.handles.clear();
    island = {};
    multibody_child_link = false;
}

void RigidBody::copy_from(const RigidBody& other) {
    // This body's colliders, island indices and link flag are saved before the whole-record
    // assignment and put back after it.
    RigidBodyColliders own_colliders = std::move(colliders);
    const RigidBodyIslandIndices own_island = island;
    const bool child_link = multibody_child_link;
    *this = other;
    colliders = std::move(own_colliders);
    island = own_island;
    multibody_child_link = child_link;
    // A child link copied from a non-dynamic body is forced dynamic, and refuses_type logs its
    // warning.
    if (refuses_type(*this, body_type)) body_type = RigidBodyType::Dynamic;
    changes = RigidBodyChanges::all();
}

bool RigidBody::is_moving() const {
    return velocity.angvel != 0.0f || velocity.linvel.x != 0.0f || velocity.linvel.y != 0.0f;
}

Iso2 RigidBody::predict_position_using_velocity(Real dt) const {
    return velocity.integrate(dt, pos.position, mass_props.local_mass_properties.local_center_of_mass);
}

Iso2 RigidBody::predict_position_using_velocity_and_forces(Real dt) const {
    return pos.integrate_forces_and_velocities(dt, forces, velocity, mass_props);
}

Iso2 RigidBody::predict_position_using_velocity_and_forces_with_max_dist(Real dt, Real max_dist) const {
    const RigidBodyVelocity v = forces.integrate(dt, velocity, mass_props);
    const Real speed = v.linvel.norm();
    // A NaN limit leaves the speed alone.
    const Real clamped = std::fmin(speed, max_dist * inv(dt));
    // Scales the time step rather than the velocity. Example: dt 0.5, max_dist 1 and speed 4 give
    // a limit of 2, so clamped_dt is 0.5 × 2 / 4 = 0.25 and the body moves 4 × 0.25 = 1.
    const Real clamped_dt = dt * clamped * inv(speed);
    return v.integrate(clamped_dt, pos.position, mass_props.local_mass_properties.local_center_of_mass);
}

Real RigidBody::gravitational_potential_energy(Real dt, Vec2 gravity) const {
    const MassProperties& local = mass_props.local_mass_properties;
    // The centre of mass half a step back along the linear velocity.
    const Vec2 c = local.world_com(pos.position) - velocity.linvel * (dt * 0.5f);
    const Real mass = local.mass();  // 0 only for an inverse mass of exactly 0
    // Example: mass 2, scale 1, gravity (0, −9.81) and c.y 3 give −2 × (3 × −9.81) = 58.86.
    return (c.y * gravity.y + c.x * gravity.x) * (-mass * forces.gravity_scale);
}

}  // namespace dravik2d
