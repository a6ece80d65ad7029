/*
 * Declares the fixed joint, a generic joint with every axis locked that converts implicitly to its
 * data, and a builder that hands that data to its CRTP base JointBuilderOps through joint_data.
 */
#pragma once

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/joint/joint_ops.hpp"

namespace dravik2d {

// Welds the two frames together.
struct FixedJoint {
    // LOCKED_FIXED_AXES holds LinX, LinY and AngX, so no relative motion is left free.
    GenericJoint data = GenericJoint::new_(JointAxesMask::LOCKED_FIXED_AXES);

    static FixedJoint new_() { return {}; }

    operator GenericJoint() const { return data; }
};

struct FixedJointBuilder : JointBuilderOps<FixedJointBuilder> {
    FixedJoint joint{};

    static FixedJointBuilder new_() { return {}; }

    FixedJoint build() const { return joint; }
    GenericJoint& joint_data() { return joint.data; }
    const GenericJoint& joint_data() const { return joint.data; }
};

}  // namespace dravik2d
