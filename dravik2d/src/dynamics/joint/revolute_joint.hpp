#pragma once

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/joint/joint_ops.hpp"

namespace dravik2d {

// A pin: both anchors held together, free rotation.
struct RevoluteJoint : AxisMotorOps<RevoluteJoint, JointAxis::AngX>, AxisLimitOps<RevoluteJoint, JointAxis::AngX> {
    GenericJoint data = GenericJoint::new_(JointAxesMask::LOCKED_REVOLUTE_AXES);

    static RevoluteJoint new_() { return {}; }

    // The signed angle of joint frame 2 relative to joint frame 1, in (−π, π], given the world
    // rotations of the two bodies.
    Real angle(Rot2 rotation1, Rot2 rotation2) const;

    operator GenericJoint() const { return data; }
};

struct RevoluteJointBuilder : AxisBuilderOps<RevoluteJointBuilder, JointAxis::AngX> {
    RevoluteJoint joint{};

    static RevoluteJointBuilder new_() { return {}; }

    [[nodiscard]] RevoluteJointBuilder limits(std::array<Real, 2> limits) const { return with_limits(limits); }
    [[nodiscard]] RevoluteJointBuilder motor(Real target_pos, Real target_vel, Real stiffness, Real damping) const {
        return set_motor(target_pos, target_vel, stiffness, damping);
    }

    RevoluteJoint build() const { return joint; }
    GenericJoint& joint_data() { return joint.data; }
    const GenericJoint& joint_data() const { return joint.data; }
};

}  // namespace dravik2d
