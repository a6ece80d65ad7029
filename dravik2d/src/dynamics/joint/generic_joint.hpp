#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "dravik2d/src/dynamics/joint/joint_axes.hpp"
#include "dravik2d/src/dynamics/joint/joint_motor.hpp"
#include "dravik2d/src/utils/user_data.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

using vistel2d::Iso2;
using vistel2d::Rot2;
using vistel2d::Vec2;

// The bounds of one joint axis: angles in radians for `AngX`, distances for the linear axes.
struct AxisLimits {
    Real min = -vistel2d::REAL_MAX;
    Real max = vistel2d::REAL_MAX;
    // Accumulated limit impulse, written back by the solver.
    Real impulse = 0.0f;

    bool operator==(const AxisLimits&) const = default;
};

// Whether the solver sees a joint.
enum class JointEnabledState : std::uint8_t {
    Enabled = 0,
    // Switched off because an attached body was disabled; on again when the body is enabled.
    DisabledByBody = 1,
    // Switched off by the user; the engine never changes it.
    Disabled = 2,
};

// The state of a joint once one of its bodies was enabled or disabled: only the engine's own
// `DisabledByBody` moves; what the user disabled stays disabled.
constexpr JointEnabledState joint_enabled_state_after_body_change(JointEnabledState state, bool body_enabled) {
    if (body_enabled && state == JointEnabledState::DisabledByBody) return JointEnabledState::Enabled;
    if (!body_enabled && state == JointEnabledState::Enabled) return JointEnabledState::DisabledByBody;
    return state;
}

// The data of one joint: a frame in each body and what the solver does along each axis of the
// relative motion of the second frame in the first. Every joint kind presets one of these.
// The solver copies it per joint and step, so it is kept plain; the host's value comes last.
struct GenericJoint {
    Iso2 local_frame1 = Iso2::identity();
    Iso2 local_frame2 = Iso2::identity();
    std::array<AxisLimits, SPATIAL_DIM> limits{};
    std::array<JointMotor, SPATIAL_DIM> motors{};
    // Held at zero relative motion.
    JointAxesMask locked_axes{};
    // Kept within `limits`.
    JointAxesMask limit_axes{};
    // Driven by `motors`.
    JointAxesMask motor_axes{};
    // Linear axes constrained together as one distance; the lowest one's limit and motor serve.
    JointAxesMask coupled_axes{};
    JointEnabledState enabled = JointEnabledState::Enabled;
    // False: no contacts between the two bodies.
    bool contacts_enabled = true;
    UserData user_data = 0;

    static GenericJoint new_(JointAxesMask locked_axes) {
        GenericJoint joint;
        joint.locked_axes = locked_axes;
        return joint;
    }

    bool is_enabled() const { return enabled == JointEnabledState::Enabled; }

    // Limits the axis; the accumulated impulse stays.
    void set_limits(JointAxis axis, std::array<Real, 2> limits_min_max);
    std::optional<AxisLimits> limits_of(JointAxis axis) const;

    // Drives the axis; its maximum force, impulse and model stay.
    void set_motor(JointAxis axis, Real target_pos, Real target_vel, Real stiffness, Real damping);
    void set_motor_position(JointAxis axis, Real target_pos, Real stiffness, Real damping) {
        set_motor(axis, target_pos, 0.0f, stiffness, damping);
    }
    // Keeps the target position; stiffness 0 and damping `factor`.
    void set_motor_velocity(JointAxis axis, Real target_vel, Real factor);
    std::optional<JointMotor> motor(JointAxis axis) const;
    std::optional<MotorModel> motor_model(JointAxis axis) const;

    // The x direction of each frame: (cos, sin) of its rotation.
    Vec2 local_axis1() const { return {local_frame1.rotation.c, local_frame1.rotation.s}; }
    Vec2 local_axis2() const { return {local_frame2.rotation.c, local_frame2.rotation.s}; }
    // The frame's rotation becomes the one turning x onto `axis`, which must be of unit
    // length (it is not normalised); the translation stays.
    void set_local_axis1(Vec2 axis) { local_frame1.rotation = complete_ang_frame(axis); }
    void set_local_axis2(Vec2 axis) { local_frame2.rotation = complete_ang_frame(axis); }
    static constexpr Rot2 complete_ang_frame(Vec2 axis) { return {axis.x, axis.y}; }

    Vec2 local_anchor1() const { return local_frame1.translation; }
    Vec2 local_anchor2() const { return local_frame2.translation; }
    void set_local_anchor1(Vec2 anchor) { local_frame1.translation = anchor; }
    void set_local_anchor2(Vec2 anchor) { local_frame2.translation = anchor; }
};

// Limits that a solver row can use: min ≤ max, neither NaN.
constexpr bool limits_are_valid(Real min, Real max) { return min <= max; }

}  // namespace dravik2d
