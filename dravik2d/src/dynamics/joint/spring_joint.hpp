/*
 * Defines a spring as a generic joint whose two linear axes are coupled into one distance, driven
 * by a position motor on LinX, plus a builder that holds one.
 */
#pragma once

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/joint/joint_ops.hpp"

namespace dravik2d {

// A damped spring between the anchors: a force-model motor on their coupled distance.
struct SpringJoint {
    GenericJoint data{};

    static SpringJoint new_(Real rest_length, Real stiffness, Real damping) {
        SpringJoint joint;
        joint.data.coupled_axes = JointAxesMask::LIN_AXES;
        joint.data.set_motor_position(JointAxis::LinX, rest_length, stiffness, damping);
        // Switches that motor to the force model, after set_motor_position has stored the rest
        // length, stiffness and damping.
        joint.data.motors[axis_index(JointAxis::LinX)].model = MotorModel::Force;
        return joint;
    }

    operator GenericJoint() const { return data; }
};

struct SpringJointBuilder : JointBuilderOps<SpringJointBuilder> {
    SpringJoint joint{};

    static SpringJointBuilder new_(Real rest_length, Real stiffness, Real damping) {
        return {{}, SpringJoint::new_(rest_length, stiffness, damping)};
    }

    SpringJoint build() const { return joint; }
    GenericJoint& joint_data() { return joint.data; }
    const GenericJoint& joint_data() const { return joint.data; }
};

}  // namespace dravik2d
