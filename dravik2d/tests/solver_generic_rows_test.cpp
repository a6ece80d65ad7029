#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_side.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/unit_multibody_joint.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/tests/dynamics_multibody_support.hpp"

namespace dravik2d {
namespace {

using test::add_body;
using test::append_link;
using test::revolute;

TEST(JointGenericRows, LinkJointLimitThenMotorRows) {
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

        VecN jacobians = VecN::Constant(5, 7.0f);
        std::array<JointGenericOneBodyConstraint, 2> rows{};
        const SubstepContext substep = SubstepContext::of({}, c.dt, 1);
        const std::size_t n = velocity_constraints(mb.links[1].joint, substep, mb, mb.links[1], 1, jacobians, rows);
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
            // The motor is acceleration-based: its softness scales with the mass it moves.
            EXPECT_NEAR(rows[k].inv_lhs, inertia / (1.0f + (k == 1 ? rows[k].cfm_coeff : 0.0f)), 1e-5f);
        }
        // The limit is idle inside its range.
        EXPECT_EQ(rows[0].impulse_bounds[0], 0.0f);
        EXPECT_EQ(rows[0].impulse_bounds[1], 0.0f);
        EXPECT_EQ(rows[0].rhs, 0.0f);
        EXPECT_EQ(rows[1].rhs, c.motor_rhs);
        EXPECT_EQ(rows[1].writeback.kind, WritebackTarget::Kind::Dof);
    }
}

// A motor row clamps its target velocity by the axis limits: inverted limits are the caller's
// fault and fatal, but a coordinate that diverged to NaN or infinity is not, and leaves the row
// unclamped (its rhs lost) rather than ending the process.
TEST(JointGenericRows, LimitedMotorRowOfADivergedCoordinate) {
    struct Case {
        Real angle;
        std::array<Real, 2> limits;
        bool fatal;
    };
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real inf = std::numeric_limits<Real>::infinity();
    const Case cases[] = {
        {nan, {-0.5f, 0.5f}, false},
        {inf, {-0.5f, 0.5f}, false},
        {0.0f, {0.5f, -0.5f}, true},
        {nan, {0.5f, -0.5f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        RigidBodySet bodies;
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
        const RigidBodyHandle bar = add_body(bodies, RigidBodyType::Dynamic, 2.0f, 0.5f);
        Multibody mb = Multibody::with_root(root, true);
        append_link(mb, 0, bar, revolute({}, {-0.5f, 0.0f}));
        mb.forward_kinematics(bodies, true);
        mb.update_rigid_bodies(bodies, true);
        mb.update_dynamics(1.0f / 60.0f, bodies);
        JointMotor motor;
        motor.target_vel = 2.0f;
        motor.stiffness = 1.0f;
        motor.damping = 1.0f;
        const SubstepContext substep = SubstepContext::of({}, StepParameters{}.timestep, 1);
        VecN jacobians = VecN::Zero(2);
        std::array<JointGenericOneBodyConstraint, 1> rows{};
        std::size_t j_id = 0;
        std::size_t written = 0;
        const auto motor_row = [&] {
            unit_joint_motor_constraint(substep, mb, mb.links[1], motor, c.angle, c.limits, 0, j_id, jacobians, rows,
                                        written);
        };
        if (c.fatal) {
            EXPECT_DEATH(motor_row(), "min > max, or either was NaN. min = ");
            continue;
        }
        motor_row();
        EXPECT_EQ(written, 1u);
        EXPECT_FALSE(std::isfinite(rows[0].rhs));
    }
}

// A mass matrix float could not factor has an inverse that is no longer positive: a limit row on
// a degree of freedom whose diagonal entry came out negative would push the link the wrong way,
// harder every pass. Such a row is inert; a sound one on the same multibody is not.
TEST(JointGenericRows, LinkJointRowThroughAnInverseMassThatIsNotPositiveIsInert) {
    RigidBodySet bodies;
    const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
    const RigidBodyHandle bar = add_body(bodies, RigidBodyType::Dynamic, 2.0f, 0.5f);
    const RigidBodyHandle tip = add_body(bodies, RigidBodyType::Dynamic, 2.0f, 0.5f);
    Multibody mb = Multibody::with_root(root, true);
    append_link(mb, 0, bar, revolute({}, {-0.5f, 0.0f}));
    append_link(mb, 1, tip, revolute({0.5f, 0.0f}, {-0.5f, 0.0f}));
    mb.forward_kinematics(bodies, true);
    mb.update_rigid_bodies(bodies, true);
    mb.update_dynamics(1.0f / 60.0f, bodies);
    const SubstepContext substep = SubstepContext::of({}, StepParameters{}.timestep, 1);
    struct Case {
        // The mass matrix's factorization replaced by this one's; none keeps the sound one.
        std::optional<MatN> factorized;
        bool inert;
    };
    MatN indefinite(2, 2);
    indefinite << 1.0f, 2.0f, 2.0f, 1.0f;
    for (const Case& c : {Case{std::nullopt, false}, Case{indefinite, true}}) {
        SCOPED_TRACE(c.inert);
        if (c.factorized) mb.mass_lu.compute(*c.factorized);
        VecN jacobians = VecN::Zero(4);
        std::array<JointGenericOneBodyConstraint, 1> rows{};
        std::size_t j_id = 0;
        std::size_t written = 0;
        // The bar's angle at 0 beyond its limits [0.1, 0.5]: the row pushes it up.
        unit_joint_limit_constraint(substep, mb, mb.links[1], {0.1f, 0.5f}, 0.0f, 0, j_id, jacobians, rows, written);
        ASSERT_EQ(written, 1u);
        if (c.inert) {
            EXPECT_LT(jacobians[2], 0.0f);
            EXPECT_EQ(rows[0].inv_lhs, 0.0f);
        } else {
            EXPECT_GT(rows[0].inv_lhs, 0.0f);
        }
    }
}

TEST(JointGenericRows, AngularMotorErrorTakesTheShortWayAcrossPi) {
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

// Contact rows through a link are judged as its joint rows are: the link's joints only take
// freedom away, so a row whose J M⁻¹ Jᵀ through it is negative, or more than twice what the link
// would give as a free body, comes from a mass matrix float could not factor (a light link
// carrying one of a million times its inertia) and is inert. Such a row pushed the link the wrong
// way harder every pass, and the warm start carried it on to NaN within a few steps.
TEST(GenericContactRows, LinkContactRowThroughAnUnsoundInverseMassIsInert) {
    RigidBodySet bodies;
    const RigidBodyHandle box = add_body(bodies, RigidBodyType::Dynamic, 2.0f, 0.5f);
    const RigidBodyHandle ground = add_body(bodies, RigidBodyType::Fixed, 0, 0);
    Multibody mb = Multibody::with_root(box, true);
    mb.forward_kinematics(bodies, true);
    mb.update_rigid_bodies(bodies, true);
    mb.update_dynamics(1.0f / 60.0f, bodies);
    const GenericContactBody link{&bodies.index(box), &mb, {}, 0, 3, true};
    const GenericContactBody fixed{&bodies.index(ground), nullptr, {}, 0, 0, false};
    const auto diagonal = [](Real x, Real y, Real a) { return MatN(SpatialVector(x, y, a).asDiagonal()); };
    struct Case {
        const char* name;
        // The mass matrix's factorization replaced by this one's; none keeps the sound one.
        std::optional<MatN> factorized;
        // Of the row along y through the centre: the free body's is 1/2.
        Real inv_lhs;
    };
    const Case cases[] = {{"sound", std::nullopt, 2.0f},
                          {"negative", diagonal(2.0f, -2.0f, 0.5f), 0.0f},
                          {"beyond the free body", diagonal(2.0f, 0.4f, 0.5f), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.factorized) mb.mass_lu.compute(*c.factorized);
        VecN jacobians = VecN::Zero(12);
        std::size_t j = 0;
        const Vec2 up{0.0f, 1.0f};
        const Real one_body = GenericOneBodyRows{link, j, jacobians}.row(-up, {}, {}).inv_lhs;
        const Real two_body = GenericTwoBodyRows{link, fixed, j, jacobians}.row(up, {}, {}).inv_lhs;
        EXPECT_EQ(j, 12u);
        EXPECT_NEAR(one_body, c.inv_lhs, 1e-5f);
        EXPECT_NEAR(two_body, c.inv_lhs, 1e-5f);
    }
}

}  // namespace
}  // namespace dravik2d
