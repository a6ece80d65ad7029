#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/unit_multibody_joint.hpp"
#include "dravik2d/tests/dynamics_multibody_support.hpp"

namespace dravik2d {
namespace {

using test::add_body;
using test::append_link;
using test::revolute;

TEST(GenericJointRows, LinkJointLimitThenMotorRows) {
    // One bar of mass 2 and inertia 0.5 on a fixed root, its angle at 0 within [-0.5, 0.5],
    // driven at 2 rad/s. Its effective inertia about the pin: 0.5 + 2·0.5² plus the damping.
    struct Case {
        Real dt;
        // A substep of zero length clamps the target velocity to [0, 0] within the limits.
        Real motor_rhs;
    };
    for (const Case c : {Case{1.0f / 240.0f, -2.0f}, Case{0.0f, 0.0f}}) {
        SCOPED_TRACE(c.dt);
        RigidBodySet bodies;
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
        const RigidBodyHandle bar = add_body(bodies, RigidBodyType::Dynamic, 2.0f, 0.5f);
        GenericJoint data = revolute({}, {-0.5f, 0.0f});
        data.set_limits(JointAxis::AngX, {-0.5f, 0.5f});
        data.set_motor_velocity(JointAxis::AngX, 2.0f, 1.0f);
        Multibody mb = Multibody::with_root(root, true);
        append_link(mb, 0, bar, data);
        mb.forward_kinematics(bodies, true);
        mb.update_rigid_bodies(bodies, true);
        mb.update_dynamics(c.dt, bodies);
        mb.solver_offset = 3;

        StepParameters params;
        params.timestep = c.dt;
        VecN jacobians = VecN::Constant(5, 7.0f);
        std::array<JointGenericOneBodyConstraint, 2> rows{};
        const std::size_t n =
            velocity_constraints(mb.links[1].joint, JointRowParams::from(params), mb, mb.links[1], 1, jacobians, rows);
        ASSERT_EQ(n, 2u);
        // Each row: the unit row, then its image under the inverse mass matrix.
        const Real inertia = 0.5f + 2.0f * 0.25f + 0.1f * c.dt;
        EXPECT_EQ(jacobians[0], 7.0f);
        EXPECT_EQ(jacobians[1], 1.0f);
        EXPECT_NEAR(jacobians[2], 1.0f / inertia, 1e-6f);
        EXPECT_EQ(jacobians[3], 1.0f);
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(rows[k].joint_id, JointGenericOneBodyConstraint::NO_JOINT);
            EXPECT_EQ(rows[k].solver_vel2, 3u);
            EXPECT_EQ(rows[k].ndofs2, 1u);
            EXPECT_EQ(rows[k].j_id2, 1u + 2u * k);
            EXPECT_NEAR(rows[k].inv_lhs, inertia, 1e-5f);
        }
        // The limit is idle inside its range.
        EXPECT_EQ(rows[0].impulse_bounds[0], 0.0f);
        EXPECT_EQ(rows[0].impulse_bounds[1], 0.0f);
        EXPECT_EQ(rows[0].rhs, 0.0f);
        EXPECT_EQ(rows[1].rhs, c.motor_rhs);
        EXPECT_EQ(rows[1].writeback.kind, WritebackTarget::Kind::Dof);
    }
}

TEST(GenericJointRows, AngularMotorErrorTakesTheShortWayAcrossPi) {
    struct Case {
        Real angle;
        Real target;
        Real expected;
    };
    const Real pi = vistel2d::PI;
    const Case cases[] = {
        {0.2f, 0.0f, vistel2d::real_sin(0.1f)},
        // Just below +π against just above −π: the half-angle sines differ by nearly 2.
        {pi - 0.01f, -pi + 0.01f, 0.0f},
        {-pi + 0.01f, pi - 0.01f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_NEAR(generic_angular_motor_error(c.angle, c.target), c.expected, 1e-4f);
    }
    EXPECT_TRUE(std::isnan(generic_angular_motor_error(std::numeric_limits<Real>::quiet_NaN(), 0.0f)));
}

}  // namespace
}  // namespace dravik2d
