/*
 * Tests of the rows a joint becomes for the solver. The fixture turns one joint into rows through
 * `lock_axes` and checks their order (motor rows, then locks, then limits), their write-back
 * targets, Jacobians, impulse bounds, right-hand sides and softness. Separate tests check the row
 * count against `JointRowPlan` for every mask combination and the substep softness coefficient.
 * They also check that a one-body joint gives the same rows as its flipped form, and that
 * write-back reaches each impulse store and dies on an axis past the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"
#include "dravik2d/src/dynamics/joint/spring_joint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"
#include "dravik2d/src/dynamics/solver/softness.hpp"
#include "dravik2d/tests/dynamics_test_support.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

// The open side of one-sided impulse bounds, as in limits and ropes.
constexpr Real INF = std::numeric_limits<Real>::infinity();

// A quarter of a 1/60 s step.
SubstepContext quarter_substep() { return test::one_substep((1.0f / 60.0f) / 4.0f); }

// Two bodies of mass 1 and 2 a unit apart along x, and the rows of a joint between them whose
// anchors sit halfway.
struct JointRowsFixture : testing::Test {
    // The third value is the solver index the rows record (body 2's 1 reappears as `solver_vel2`);
    // the last is what the bare angular motor row takes as its angular Jacobian.
    JointSolverBody body1{{1.0f, 1.0f}, {0.0f, 0.0f}, 0, 1.5f};
    JointSolverBody body2{{0.5f, 0.5f}, {1.0f, 0.0f}, 1, 0.75f};
    Iso2 pose1 = Iso2::identity();
    Iso2 pose2 = Iso2::from_translation({1.0f, 0.0f});

    // Both anchors land at x = 0.5 with the default poses, so the rows start with no position
    // error. Joint id 3 is passed through to every row.
    std::vector<JointTwoBodyConstraint> rows(GenericJoint joint) {
        joint.set_local_anchor1({0.5f, 0.0f});
        joint.set_local_anchor2({-0.5f, 0.0f});
        // Six slots, the most rows any joint builds; trimmed to the count `lock_axes` returns.
        std::vector<JointTwoBodyConstraint> out(6);
        const std::size_t n =
            JointTwoBodyConstraint::lock_axes(quarter_substep(), 3, body1, body2, pose1 * joint.local_frame1,
                                              pose2 * joint.local_frame2, JointRowPlan::of(joint), joint, out);
        // The count built must equal the count the plan predicts, since callers size their buffers
        // from the plan.
        EXPECT_EQ(n, JointRowPlan::of(joint).row_count());
        out.resize(n);
        return out;
    }

    // The two rows' product in the metric of the bodies' inverse masses.
    static Real coupling(const JointTwoBodyConstraint& r, const JointTwoBodyConstraint& s) {
        // Both bodies share one linear Jacobian, so their inverse masses add per axis. A zero
        // result means the rows are orthogonal in the mass metric, that is, one was projected
        // against the other.
        const Vec2 m = r.im1 + r.im2;
        return m.x * r.lin_jac.x * s.lin_jac.x + m.y * r.lin_jac.y * s.lin_jac.y + r.ang_jac1 * s.ang_jac1 +
               r.ang_jac2 * s.ang_jac2;
    }
};

TEST_F(JointRowsFixture, RevoluteLocksBothLinearAxesWithTheSecondRowProjected) {
    // Body 1's frame stays along x, so the first lock row keeps the Jacobian (1, 0) checked below.
    pose2.rotation = Rot2::from_angle(0.3f);
    const auto r = rows(RevoluteJoint::new_());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].writeback.kind, WritebackTarget::Kind::Dof);
    EXPECT_EQ(r[0].writeback.axis, 0);
    EXPECT_EQ(r[1].writeback.axis, 1);
    EXPECT_EQ(r[0].lin_jac, (Vec2{1.0f, 0.0f}));
    // A lock row is unbounded both ways.
    EXPECT_EQ(r[0].impulse_bounds, (std::array<Real, 2>{-vistel2d::REAL_MAX, vistel2d::REAL_MAX}));
    EXPECT_NEAR(coupling(r[0], r[1]), 0.0f, 1e-6f);
    EXPECT_EQ(r[0].joint_id, 3u);
    EXPECT_EQ(r[1].solver_vel2, 1u);
}

TEST_F(JointRowsFixture, MotorBlockThenLocksThenLimitAndTheMotorStaysUnprojected) {
    const GenericJoint joint = RevoluteJointBuilder::new_().limits({-1.0f, 1.0f}).motor_velocity(2.0f, 5.0f);
    const auto r = rows(joint);
    ASSERT_EQ(r.size(), 4u);
    const WritebackTarget::Kind kinds[] = {WritebackTarget::Kind::Motor, WritebackTarget::Kind::Dof,
                                           WritebackTarget::Kind::Dof, WritebackTarget::Kind::Limit};
    // Axes 0 and 1 are the linear ones, 2 the angle; the angle appears twice, once as motor and
    // once as limit.
    const std::uint8_t axes[] = {2, 0, 1, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].writeback.kind, kinds[i]);
        EXPECT_EQ(r[i].writeback.axis, axes[i]);
    }
    // The motor row is the bare angular row; the limit row was projected against the locks.
    EXPECT_EQ(r[0].lin_jac, (Vec2{}));
    EXPECT_EQ(r[0].ang_jac1, body1.sqrt_ii);
    EXPECT_EQ(r[0].ang_jac2, body2.sqrt_ii);
    // The target velocity of 2 enters the right-hand side with its sign negated.
    EXPECT_EQ(r[0].rhs, -2.0f);
    EXPECT_NE(r[3].lin_jac, (Vec2{}));
    EXPECT_NEAR(coupling(r[1], r[3]), 0.0f, 1e-6f);
    EXPECT_NEAR(coupling(r[2], r[3]), 0.0f, 1e-6f);
}

TEST_F(JointRowsFixture, AngularLimitBoundsPushBackOnlyAtTheirEnd) {
    struct Case {
        Real angle;
        std::array<Real, 2> bounds;
    };
    // Inside the range the row carries no impulse (bounds 0, 0). Past the lower end it may only
    // push up (-∞ to 0), past the upper end only down (0 to ∞).
    for (const Case c : {Case{0.0f, {0.0f, 0.0f}}, Case{-1.2f, {-INF, 0.0f}}, Case{1.2f, {0.0f, INF}}}) {
        SCOPED_TRACE(c.angle);
        pose2.rotation = Rot2::from_angle(c.angle);
        GenericJoint joint = GenericJoint::new_(JointAxesMask::LIN_AXES);
        joint.set_limits(JointAxis::AngX, {-1.0f, 1.0f});
        const auto r = rows(joint);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[2].impulse_bounds, c.bounds);
        // The right-hand side carries the angle error, so it is zero only with the bodies aligned.
        EXPECT_EQ(r[2].rhs == 0.0f, c.angle == 0.0f);
    }
}

TEST_F(JointRowsFixture, AngularMotorTurnsTheShorterWay) {
    // The joint stands just below +π, the target just above −π: 0.2 rad away the short way.
    pose2.rotation = Rot2::from_angle(vistel2d::PI - 0.1f);
    GenericJoint joint = GenericJoint::new_(JointAxesMask::LIN_AXES);
    joint.set_motor_position(JointAxis::AngX, -vistel2d::PI + 0.1f, 10.0f, 1.0f);
    const auto r = rows(joint);
    // The gains the row used, taken at the same substep length.
    const MotorParams m = joint.motors[2].motor_params(quarter_substep().h);
    EXPECT_NEAR(r[0].rhs, m.erp_inv_dt * -0.2f, 1e-3f);
}

TEST_F(JointRowsFixture, RopeIsOneSidedAndSpeculative) {
    // Anchors 0.5 apart on a rope of 2: the row lets them part by 1.5 within the substep.
    pose2 = Iso2::from_translation({1.5f, 0.0f});
    const auto r = rows(RopeJoint::new_(2.0f));
    ASSERT_EQ(r.size(), 1u);
    // A rope only pulls: no negative impulse.
    EXPECT_EQ(r[0].impulse_bounds, (std::array<Real, 2>{0.0f, INF}));
    EXPECT_EQ(r[0].writeback.kind, WritebackTarget::Kind::Limit);
    EXPECT_EQ(r[0].writeback.axis, 0);
    EXPECT_FLOAT_EQ(r[0].rhs_without_bias, quarter_substep().inv_h * -1.5f);
    // No stabilization bias is added to this speculative row.
    EXPECT_EQ(r[0].rhs, r[0].rhs_without_bias);
    EXPECT_EQ(r[0].lin_jac, (Vec2{1.0f, 0.0f}));
}

TEST_F(JointRowsFixture, SpringSoftnessIsAbsolute) {
    const auto r = rows(SpringJoint::new_(1.0f, 100.0f, 2.0f));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].writeback.kind, WritebackTarget::Kind::Motor);
    // A force: no softness scaled by the bodies' masses, a gain of 1 / (h²·k + h·d) whatever
    // they are. With h = 1/240, k = 100 and d = 2: 1 / (1/576 + 1/120) = 2880/29.
    EXPECT_EQ(r[0].cfm_coeff, 0.0f);
    EXPECT_NEAR(r[0].cfm_gain, 2880.0 / 29.0, 1e-4);
}

TEST(JointRows, RowCountMatchesTheRowsBuiltForEveryMaskCombination) {
    const JointTwoBodyConstraintHelper helper = JointTwoBodyConstraintHelper::new_(
        Iso2::identity(), Iso2::from_translation({0.2f, 0.1f}), {}, {1.0f, 0.0f}, {});
    JointRowList list;
    std::size_t most = 0;
    // Twelve bits give four 3-bit masks (locked, limit, motor, coupled), covering all 4096
    // combinations.
    for (std::uint32_t bits = 0; bits < 4096; ++bits) {
        GenericJoint joint;
        joint.locked_axes = JointAxesMask::from_bits_retain(bits & 7);
        joint.limit_axes = JointAxesMask::from_bits_retain((bits >> 3) & 7);
        joint.motor_axes = JointAxesMask::from_bits_retain((bits >> 6) & 7);
        joint.coupled_axes = JointAxesMask::from_bits_retain((bits >> 9) & 7);
        build_joint_rows(helper, joint, quarter_substep(), nullptr, list);
        ASSERT_EQ(list.rows.size(), JointRowPlan::of(joint).row_count()) << bits;
        most = list.rows.size() > most ? list.rows.size() : most;
    }
    // No combination builds more than six rows, matching the fixture's buffer.
    EXPECT_EQ(most, 6u);
}

TEST(JointSoftness, RigidWhenTheErrorIsCorrectedInOneSubstep) {
    EXPECT_EQ(cfm_coeff(1.0f, 1.0f), 0.0f);
    EXPECT_EQ(cfm_coeff(0.0f, 1.0f), 0.0f);
    // The built-in quarter substep is slightly soft, but only barely.
    EXPECT_GT(quarter_substep().joints.cfm_coeff, 0.0f);
    EXPECT_LT(quarter_substep().joints.cfm_coeff, 1e-6f);
}

TEST(JointOneBody, AJointFromAFixedSecondBodyIsSolvedAsTheFlippedJoint) {
    RigidBodySet bodies;
    IslandManager islands;
    const RigidBodyHandle ground = bodies.insert(RigidBodyBuilder::fixed());
    const RigidBodyHandle body = bodies.insert(RigidBodyBuilder::dynamic());
    bodies.index_mut_internal(body) = test::body_with_mass(1.0f, 0.5f, {}, Iso2::new_({1.0f, 0.2f}, 0.4f));
    // The island holds only the dynamic body, so it sits at solver offset 0.
    test::make_islands(islands, bodies, std::vector<RigidBodyHandle>{body});

    GenericJoint joint = GenericJoint::new_(JointAxesMask::LIN_Y);
    joint.set_limits(JointAxis::LinX, {-0.5f, 2.0f});
    joint.set_limits(JointAxis::AngX, {0.1f, 0.3f});
    joint.set_motor(JointAxis::AngX, 0.2f, 1.5f, 3.0f, 0.5f);
    joint.set_local_anchor1({0.3f, 0.0f});
    joint.set_local_anchor2({-0.2f, 0.1f});

    // Flipping swaps the frames and mirrors the ranges: [-0.5, 2] becomes [-2, 0.5] and [0.1, 0.3]
    // becomes [-0.3, -0.1]. Motor targets are negated.
    const GenericJoint flipped = flipped_joint(joint);
    EXPECT_EQ(flipped.local_frame1, joint.local_frame2);
    EXPECT_EQ(flipped.limits[0].min, -2.0f);
    EXPECT_EQ(flipped.limits[0].max, 0.5f);
    EXPECT_EQ(flipped.limits[2].min, -0.3f);
    EXPECT_EQ(flipped.motors[2].target_vel, -1.5f);
    EXPECT_EQ(flipped.motors[2].target_pos, -0.2f);

    // The body as body 1 of the joint and the ground as body 2, against the flipped joint from
    // the ground to the body: the same rows.
    ImpulseJoint reversed{joint, body, ground, {}, {}};
    ImpulseJoint forward{flipped, ground, body, {}, {}};
    JointOneBodyConstraintBuilder b1{}, b2{};
    std::size_t rows1 = 0, rows2 = 0;
    JointOneBodyConstraintBuilder::generate(reversed, bodies, 0, b1, rows1);
    JointOneBodyConstraintBuilder::generate(forward, bodies, 0, b2, rows2);
    // Four rows: the Y lock, the X limit, the angle limit and the angle motor.
    ASSERT_EQ(rows1, 4u);
    ASSERT_EQ(rows1, rows2);
    const std::vector<SolverBody> solver_bodies{SolverBody::from(bodies.index(body))};
    std::vector<JointOneBodyConstraint> c1(rows1), c2(rows2);
    // `generate` only counts and records the rows; `update` fills them from the solver bodies at
    // the substep.
    b1.update(quarter_substep(), solver_bodies, c1);
    b2.update(quarter_substep(), solver_bodies, c2);
    for (std::size_t i = 0; i < rows1; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c1[i].lin_jac, c2[i].lin_jac);
        // Only the dynamic body moves, so only its angular Jacobian is compared.
        EXPECT_EQ(c1[i].ang_jac2, c2[i].ang_jac2);
        EXPECT_EQ(c1[i].rhs, c2[i].rhs);
        EXPECT_EQ(c1[i].impulse_bounds, c2[i].impulse_bounds);
    }
}

TEST(JointWriteback, EachTargetAndABadAxis) {
    ImpulseJoint joint;
    WritebackTarget{WritebackTarget::Kind::Dof, 1}.write(joint, 1.0f);
    WritebackTarget{WritebackTarget::Kind::Limit, 2}.write(joint, 2.0f);
    WritebackTarget{WritebackTarget::Kind::Motor, 0}.write(joint, 3.0f);
    EXPECT_EQ(joint.impulses[1], 1.0f);
    EXPECT_EQ(joint.data.limits[2].impulse, 2.0f);
    EXPECT_EQ(joint.data.motors[0].impulse, 3.0f);
    // Axis 3 is past the three-entry impulse array and aborts with a bounds message.
    EXPECT_DEATH(WritebackTarget({WritebackTarget::Kind::Dof, 3}).write(joint, 1.0f),
                 "index out of bounds: the len is 3 but the index is 3");
}

}  // namespace
}  // namespace dravik2d
