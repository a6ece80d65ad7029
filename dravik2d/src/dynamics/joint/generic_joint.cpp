/*
 * Setters and getters for GenericJoint's per-axis limits and motors. Each setter marks the axis in
 * limit_axes or motor_axes and writes the slot at axis_index. Each getter returns none unless the
 * axis is marked, so values in unmarked slots stay hidden.
 */
#include "dravik2d/src/dynamics/joint/generic_joint.hpp"

namespace dravik2d {

void GenericJoint::set_limits(JointAxis axis, std::array<Real, 2> limits_min_max) {
    limit_axes.insert(JointAxesMask::from_axis(axis));
    AxisLimits& l = limits[axis_index(axis)];
    // Stored as given, with no check that min ≤ max.
    l.min = limits_min_max[0];
    l.max = limits_min_max[1];
}

std::optional<AxisLimits> GenericJoint::limits_of(JointAxis axis) const {
    if (!limit_axes.contains_axis(axis)) return std::nullopt;
    return limits[axis_index(axis)];
}

void GenericJoint::set_motor(JointAxis axis, Real target_pos, Real target_vel, Real stiffness, Real damping) {
    motor_axes.insert(JointAxesMask::from_axis(axis));
    JointMotor& m = motors[axis_index(axis)];
    m.target_pos = target_pos;
    m.target_vel = target_vel;
    m.stiffness = stiffness;
    m.damping = damping;
}

void GenericJoint::set_motor_velocity(JointAxis axis, Real target_vel, Real factor) {
    // The current target_pos is read before it is overwritten, so a velocity motor keeps an
    // earlier position target: a target of 1.5 stays 1.5.
    set_motor(axis, motors[axis_index(axis)].target_pos, target_vel, 0.0f, factor);
}

std::optional<JointMotor> GenericJoint::motor(JointAxis axis) const {
    if (!motor_axes.contains_axis(axis)) return std::nullopt;
    return motors[axis_index(axis)];
}

std::optional<MotorModel> GenericJoint::motor_model(JointAxis axis) const {
    if (!motor_axes.contains_axis(axis)) return std::nullopt;
    // Only the model field; the motor's other settings come from motor().
    return motors[axis_index(axis)].model;
}

}  // namespace dravik2d
