/*
 * Builds a body record from a builder description, and edits translation locks on a copy of the
 * builder. build copies the pose, velocities and settings into a fresh body, which starts with
 * every change flag set.
 */
#include "dravik2d/src/dynamics/rigid_body_builder.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace dravik2d {

RigidBodyBuilder RigidBodyBuilder::restrict_translations(bool allow_x, bool allow_y) const {
    RigidBodyBuilder b = *this;
    const LockedAxes x = LockedAxes::TRANSLATION_LOCKED_X;
    const LockedAxes y = LockedAxes::TRANSLATION_LOCKED_Y;
    // Each bit is cleared or set on the copy; the Z translation and rotation bits stay as they
    // were. Example: from no locks, allow_x true and allow_y false give 0x02.
    b.locked_axes = allow_x ? b.locked_axes - x : b.locked_axes | x;
    b.locked_axes = allow_y ? b.locked_axes - y : b.locked_axes | y;
    return b;
}

namespace {

// Zero additions are not stored: the body then has none.
bool adds_nothing(const RigidBodyAdditionalMassProps& add) {
    if (add.kind == RigidBodyAdditionalMassProps::Kind::Mass) return add.mass == 0.0f;
    return add.mass_properties == MassProperties::zero();
}

}  // namespace

RigidBody RigidBodyBuilder::build() const {
    RigidBody rb;
    rb.pos.position = position;
    rb.pos.next_position = position;
    rb.velocity = {linvel, angvel};
    rb.body_type = body_type;
    rb.user_data = user_data;
    // Saturated to the record's 32 bits.
    rb.extra_solver_iterations = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(extra_solver_iterations, std::numeric_limits<std::uint32_t>::max()));
    // A zero addition leaves the optional empty.
    if (!adds_nothing(additional_mass_properties)) rb.mass_props.additional_mass_properties = additional_mass_properties;
    rb.mass_props.locked_axes = locked_axes;
    rb.damping = {linear_damping, angular_damping};
    rb.forces.gravity_scale = gravity_scale;
    rb.dominance_group = dominance_group;
    rb.enabled = enabled;
    rb.ccd.ccd_enabled = ccd_enabled;
    rb.ccd.soft_ccd_prediction = soft_ccd_prediction;
    // sleeping counts only when the body can sleep. A body that cannot sleep gets −1 in both
    // thresholds, the marker for that state.
    if (can_sleep && sleeping) {
        rb.sleep();
    } else if (!can_sleep) {
        rb.sleep_state.linear_threshold = -1.0f;
        rb.sleep_state.angular_threshold = -1.0f;
    }
    return rb;
}

}  // namespace dravik2d
