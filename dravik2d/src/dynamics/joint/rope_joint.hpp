#pragma once

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/joint/joint_ops.hpp"

namespace dravik2d {

// Keeps the anchors at most a distance apart: both linear axes coupled into one distance,
// limited on `LinX`'s entry.
struct RopeJoint : AxisMotorOps<RopeJoint, JointAxis::LinX> {
    GenericJoint data = rope_data(vistel2d::REAL_MAX);

    static RopeJoint new_(Real max_dist) {
        RopeJoint joint;
        joint.data = rope_data(max_dist);
        return joint;
    }

    // Real max while the distance is not limited.
    Real max_distance() const {
        const auto limits = data.limits_of(JointAxis::LinX);
        return limits ? limits->max : vistel2d::REAL_MAX;
    }
    // Limits the distance to [0, d].
    RopeJoint& set_max_distance(Real d) {
        data.set_limits(JointAxis::LinX, {0.0f, d});
        return *this;
    }
    using AxisMotorOps::motor;
    std::optional<JointMotor> motor(JointAxis axis) const { return data.motor(axis); }

    operator GenericJoint() const { return data; }

private:
    static GenericJoint rope_data(Real max_dist) {
        GenericJoint d;
        d.coupled_axes = JointAxesMask::LIN_AXES;
        d.set_limits(JointAxis::LinX, {0.0f, max_dist});
        return d;
    }
};

struct RopeJointBuilder : AxisBuilderOps<RopeJointBuilder, JointAxis::LinX> {
    RopeJoint joint{};

    static RopeJointBuilder new_(Real max_dist) { return {{}, RopeJoint::new_(max_dist)}; }

    [[nodiscard]] RopeJointBuilder max_distance(Real d) const { return with_limits({0.0f, d}); }

    RopeJoint build() const { return joint; }
    GenericJoint& joint_data() { return joint.data; }
    const GenericJoint& joint_data() const { return joint.data; }
};

}  // namespace dravik2d
