/*
 * Builds joint data with caller-chosen locked axes and adds limits and motors on top. Each setter
 * is const and passes a lambda to the base's with helper. Being const, it returns a changed
 * builder and leaves the one it was called on as it was, so its result must be kept (nodiscard).
 */
#pragma once

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/joint/joint_ops.hpp"

namespace dravik2d {

// Builds joint data of any kind, axis by axis.
struct GenericJointBuilder : LocalAxesBuilderOps<GenericJointBuilder> {
    GenericJoint joint{};

    // The empty braces initialise the LocalAxesBuilderOps base; the joint starts with only
    // locked_axes set.
    static GenericJointBuilder new_(JointAxesMask locked_axes) { return {{}, GenericJoint::new_(locked_axes)}; }
    [[nodiscard]] GenericJointBuilder limits(JointAxis axis, std::array<Real, 2> limits) const {
        return with([&](GenericJoint& d) { d.set_limits(axis, limits); });
    }
    [[nodiscard]] GenericJointBuilder set_motor(JointAxis axis, Real target_pos, Real target_vel, Real stiffness,
                                                Real damping) const {
        return with([&](GenericJoint& d) { d.set_motor(axis, target_pos, target_vel, stiffness, damping); });
    }
    [[nodiscard]] GenericJointBuilder motor_position(JointAxis axis, Real target_pos, Real stiffness,
                                                     Real damping) const {
        return with([&](GenericJoint& d) { d.set_motor_position(axis, target_pos, stiffness, damping); });
    }
    // Stiffness becomes zero and factor becomes the damping, while the axis's earlier target
    // position is kept.
    [[nodiscard]] GenericJointBuilder motor_velocity(JointAxis axis, Real target_vel, Real factor) const {
        return with([&](GenericJoint& d) { d.set_motor_velocity(axis, target_vel, factor); });
    }

    GenericJoint build() const { return joint; }
    // The non-const overload allows edits in place, bypassing the copy-returning setters.
    GenericJoint& joint_data() { return joint; }
    const GenericJoint& joint_data() const { return joint; }
};

}  // namespace dravik2d
