/*
 * Defines a slider joint and a builder that holds one such joint. The joint's data starts with the
 * prismatic locked-axes mask, leaving translation along LinX free. Motor and limit operations on
 * LinX come from the mixin bases, and the conversion operator copies out the joint's data.
 */
#pragma once

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/joint/joint_ops.hpp"

namespace dravik2d {

// A slider: free translation along one axis, everything else held.
struct PrismaticJoint : AxisMotorOps<PrismaticJoint, JointAxis::LinX>,
                        AxisLimitOps<PrismaticJoint, JointAxis::LinX> {
    GenericJoint data = GenericJoint::new_(JointAxesMask::LOCKED_PRISMATIC_AXES);

    // Slides along the unit `axis`, given in both bodies' frames.
    static PrismaticJoint new_(Vec2 axis) {
        // Setting the same axis in both frames makes the slide direction coincide in each body.
        PrismaticJoint joint;
        joint.data.set_local_axis1(axis);
        joint.data.set_local_axis2(axis);
        return joint;
    }

    Vec2 local_axis1() const { return data.local_axis1(); }
    Vec2 local_axis2() const { return data.local_axis2(); }
    PrismaticJoint& set_local_axis1(Vec2 axis) {
        data.set_local_axis1(axis);
        return *this;
    }
    PrismaticJoint& set_local_axis2(Vec2 axis) {
        data.set_local_axis2(axis);
        return *this;
    }

    operator GenericJoint() const { return data; }
};

struct PrismaticJointBuilder
    : AxisBuilderOps<PrismaticJointBuilder, JointAxis::LinX, LocalAxesBuilderOps<PrismaticJointBuilder>> {
    PrismaticJoint joint{};

    // The empty braces fill the builder's base, before the joint member.
    static PrismaticJointBuilder new_(Vec2 axis) { return {{}, PrismaticJoint::new_(axis)}; }
    [[nodiscard]] PrismaticJointBuilder limits(std::array<Real, 2> limits) const { return with_limits(limits); }

    PrismaticJoint build() const { return joint; }
    GenericJoint& joint_data() { return joint.data; }
    const GenericJoint& joint_data() const { return joint.data; }
};

}  // namespace dravik2d
