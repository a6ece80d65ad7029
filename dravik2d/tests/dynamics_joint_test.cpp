/*
 * Checks the joint description types: the axis mask with its text forms, the builders that preset
 * each joint kind, and the motor and limit setters of the generic joint. It also checks the motor
 * coefficients for each motor model, the angle of a revolute joint, and how a body's enabled state
 * carries over to its joints. Each joint kind is a GenericJoint with preset masks of locked,
 * limited, motor and coupled axes plus per-axis arrays of limits and motors. The tests read those
 * back. Expected values are worked by hand from the inputs.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dravik2d/src/dynamics/joint/fixed_joint.hpp"
#include "dravik2d/src/dynamics/joint/generic_joint_builder.hpp"
#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"
#include "dravik2d/src/dynamics/joint/spring_joint.hpp"

using namespace dravik2d;
using vistel2d::REAL_MAX;

namespace {

// Renders a mask through its stream operator, which prints the set flag names joined by " | ", or
// 0x0 when none is set.
std::string debug(JointAxesMask m) {
    std::ostringstream os;
    os << m;
    return os.str();
}

// A default-constructed joint, read for its default limits.
const GenericJoint DEFAULTS{};

}  // namespace

TEST(JointAxesMask, NamesTextAndParsing) {
    EXPECT_EQ(JointAxesMask::LOCKED_REVOLUTE_AXES, JointAxesMask::LIN_X | JointAxesMask::LIN_Y);
    EXPECT_EQ(JointAxesMask::LOCKED_PRISMATIC_AXES, JointAxesMask::LIN_Y | JointAxesMask::ANG_X);
    // 7 is all three axes: LIN_X, LIN_Y and ANG_X.
    EXPECT_EQ(JointAxesMask::LOCKED_FIXED_AXES.bits(), 7);
    EXPECT_EQ(JointAxesMask::FREE_PRISMATIC_AXES, JointAxesMask::LIN_X);
    EXPECT_EQ(JointAxesMask::from_axis(JointAxis::AngX), JointAxesMask::ANG_X);
    EXPECT_EQ(debug(JointAxesMask::empty()), "0x0");
    EXPECT_EQ(debug(JointAxesMask::LOCKED_FIXED_AXES), "LIN_X | LIN_Y | ANG_X");
    EXPECT_EQ(JointAxesMask::from_str("LOCKED_REVOLUTE_AXES").value(), JointAxesMask::LOCKED_REVOLUTE_AXES);
    // Flag names and hex numbers can be mixed; ANG_X is 4, so with 0x8 the bits are 12, and the
    // extra bit is kept although no axis name covers it.
    EXPECT_EQ(JointAxesMask::from_str("ANG_X | 0x8").value().bits(), 12);
    // LIN_Y | ANG_X is 2 + 4 = 6, written 110 in binary.
    EXPECT_EQ(JointAxesMask::LOCKED_PRISMATIC_AXES.format(vistel2d::Radix::Binary), "110");
}

TEST(JointBuilders, PresetTheLockedAxesLimitsAndMotorsOfEachKind) {
    const Vec2 a1{1, 2}, a2{-3, 0.5f};
    // Builders convert implicitly to GenericJoint; the anchors become the translations of the two
    // local frames.
    const GenericJoint revolute = RevoluteJointBuilder::new_().local_anchor1(a1).local_anchor2(a2);
    EXPECT_EQ(revolute.locked_axes, JointAxesMask::LOCKED_REVOLUTE_AXES);
    EXPECT_EQ(revolute.local_frame1, Iso2::from_translation(a1));
    EXPECT_EQ(revolute.local_frame2, Iso2::from_translation(a2));
    EXPECT_TRUE(revolute.limit_axes.is_empty() && revolute.motor_axes.is_empty() && revolute.coupled_axes.is_empty());
    EXPECT_EQ(revolute.enabled, JointEnabledState::Enabled);
    EXPECT_TRUE(revolute.contacts_enabled);
    // With no limits or motor set, the accessors return empty.
    EXPECT_FALSE(RevoluteJoint::new_().limits().has_value());
    EXPECT_FALSE(RevoluteJoint::new_().motor().has_value());
    EXPECT_FALSE(RevoluteJointBuilder::new_().contacts_enabled(false).build().data.contacts_enabled);

    // motor takes the target position, target velocity, stiffness and damping, in that order.
    const RevoluteJoint limited = RevoluteJointBuilder::new_().limits({-1, 2}).motor(0.5f, 3, 4, 5).build();
    EXPECT_EQ(limited.data.limit_axes, JointAxesMask::ANG_X);
    EXPECT_EQ(limited.limits(), (AxisLimits{-1, 2, 0}));
    EXPECT_EQ(limited.data.motor_axes, JointAxesMask::ANG_X);
    const JointMotor m = *limited.motor();
    EXPECT_EQ((std::array{m.target_pos, m.target_vel, m.stiffness, m.damping}), (std::array<Real, 4>{0.5f, 3, 4, 5}));
    // An unset maximum force is REAL_MAX, and the default model is Acceleration.
    EXPECT_EQ(m.max_force, REAL_MAX);
    EXPECT_EQ(m.model, MotorModel::Acceleration);

    const Vec2 axis{0.6f, 0.8f};
    // The axis becomes the x axis of both local frames; motor_velocity sets target velocity 2 and
    // damping 0.5.
    const PrismaticJoint prismatic = PrismaticJointBuilder::new_(axis).limits({0, 3}).motor_velocity(2, 0.5f).build();
    EXPECT_EQ(prismatic.data.locked_axes, JointAxesMask::LOCKED_PRISMATIC_AXES);
    EXPECT_EQ(prismatic.local_axis1(), axis);
    EXPECT_EQ(prismatic.local_axis2(), axis);
    EXPECT_EQ(prismatic.data.local_frame1.translation, Vec2{});
    EXPECT_EQ(prismatic.data.limit_axes, JointAxesMask::LIN_X);
    EXPECT_EQ(prismatic.limits()->max, 3.0f);
    EXPECT_EQ(prismatic.motor()->target_vel, 2.0f);
    EXPECT_EQ(prismatic.motor()->damping, 0.5f);

    const GenericJoint fixed = FixedJointBuilder::new_();
    EXPECT_EQ(fixed.locked_axes, JointAxesMask::LOCKED_FIXED_AXES);
    EXPECT_EQ(FixedJoint::new_().data.locked_axes, JointAxesMask::LOCKED_FIXED_AXES);

    // A rope locks nothing, couples the linear axes and limits them on LIN_X to [0, 2.5].
    const RopeJoint rope = RopeJointBuilder::new_(2.5f).build();
    EXPECT_EQ(rope.data.locked_axes, JointAxesMask::empty());
    EXPECT_EQ(rope.data.coupled_axes, JointAxesMask::LIN_AXES);
    EXPECT_EQ(rope.data.limit_axes, JointAxesMask::LIN_X);
    EXPECT_EQ(rope.data.limits[0], (AxisLimits{0, 2.5f, 0}));
    EXPECT_EQ(rope.max_distance(), 2.5f);
    EXPECT_EQ(RopeJointBuilder::new_(1).max_distance(4).build().max_distance(), 4.0f);

    // 1.5 becomes the target position of a LIN_X motor with stiffness 10 and damping 2, using the
    // Force model.
    const SpringJoint spring = SpringJointBuilder::new_(1.5f, 10, 2).build();
    EXPECT_TRUE(spring.data.locked_axes.is_empty());
    EXPECT_EQ(spring.data.coupled_axes, JointAxesMask::LIN_AXES);
    EXPECT_EQ(spring.data.motor_axes, JointAxesMask::LIN_X);
    const JointMotor s = *spring.data.motor(JointAxis::LinX);
    EXPECT_EQ((std::array{s.target_pos, s.target_vel, s.stiffness, s.damping}), (std::array<Real, 4>{1.5f, 0, 10, 2}));
    EXPECT_EQ(s.model, MotorModel::Force);

    // Starts from a custom locked mask; each chained call adds its axis to the limit or motor
    // mask.
    const GenericJoint joint = GenericJointBuilder::new_(JointAxesMask::LIN_Y)
                                     .local_axis1({0, 1})
                                     .limits(JointAxis::LinX, {-1, 1})
                                     .motor_position(JointAxis::AngX, 0.3f, 5, 1);
    EXPECT_EQ(joint.locked_axes, JointAxesMask::LIN_Y);
    EXPECT_EQ(joint.local_axis1(), (Vec2{0, 1}));
    EXPECT_EQ(joint.limit_axes, JointAxesMask::LIN_X);
    EXPECT_EQ(joint.motor_model(JointAxis::AngX), MotorModel::Acceleration);
    // An axis with no motor has no model.
    EXPECT_FALSE(joint.motor_model(JointAxis::LinX).has_value());
}

TEST(GenericJoint, MotorAndLimitSettersKeepWhatTheyDoNotSet) {
    GenericJoint j = GenericJoint::new_(JointAxesMask::LOCKED_REVOLUTE_AXES);
    // Presets the fields that the setters below must leave alone.
    j.motors[2].max_force = 7;
    j.motors[2].impulse = 0.25f;
    j.motors[2].model = MotorModel::Force;
    j.set_motor_position(JointAxis::AngX, 1.5f, 8, 2);
    // set_motor takes the target position, target velocity, stiffness and damping.
    j.set_motor(JointAxis::AngX, 1.5f, 9, 8, 2);
    j.set_motor_position(JointAxis::AngX, 1.0f, 8, 2);
    EXPECT_EQ(j.motors[2].target_vel, 0.0f);  // the position setter zeroes the target velocity
    // The velocity setter keeps target position 1 but zeroes the stiffness, as the expected array
    // shows.
    j.set_motor_velocity(JointAxis::AngX, 3, 0.5f);
    const JointMotor m = *j.motor(JointAxis::AngX);
    EXPECT_EQ((std::array{m.target_pos, m.target_vel, m.stiffness, m.damping}), (std::array<Real, 4>{1, 3, 0, 0.5f}));
    EXPECT_EQ((std::array{m.max_force, m.impulse}), (std::array<Real, 2>{7, 0.25f}));
    EXPECT_EQ(m.model, MotorModel::Force);

    j.limits[0].impulse = 4;
    // Only min and max are replaced; the stored impulse of 4 survives.
    j.set_limits(JointAxis::LinX, {-2, 2});
    EXPECT_EQ(j.limits_of(JointAxis::LinX), (AxisLimits{-2, 2, 4}));
    EXPECT_FALSE(j.limits_of(JointAxis::LinY).has_value());

    RopeJoint rope = RopeJoint::new_(3);
    // With LIN_X out of the limit mask, max_distance reports REAL_MAX whatever is stored.
    rope.data.limit_axes = JointAxesMask::empty();
    rope.data.limits[0].min = 1;
    EXPECT_EQ(rope.max_distance(), REAL_MAX);
    // Setting a distance restores the limit and resets the minimum to 0.
    rope.set_max_distance(2);
    EXPECT_EQ(rope.data.limits[0].min, 0.0f);
    EXPECT_EQ(rope.max_distance(), 2.0f);
    rope.set_motor_velocity(1, 2);
    EXPECT_EQ(rope.motor(JointAxis::LinX)->target_vel, 1.0f);
    EXPECT_FALSE(rope.motor(JointAxis::AngX).has_value());
    // Default limits span ±REAL_MAX with zero impulse, checked here on LinY.
    EXPECT_EQ(DEFAULTS.limits[1], (AxisLimits{-REAL_MAX, REAL_MAX, 0}));
}

TEST(JointMotor, CoefficientsPerModel) {
    struct Case {
        const char* name;
        Real stiffness, damping, dt;
        MotorModel model;
        MotorParams expected;
    };
    const Real dt = 0.5f;
    // Expected values in order: erp_inv_dt, cfm_coeff, cfm_gain, target position 1, target
    // velocity 2, and max impulse = max force 3 × dt.
    const Case cases[] = {
        {"both zero", 0, 0, dt, MotorModel::Acceleration, {0, 0, 0, 1, 2, 0.5f * 3}},
        {"velocity motor", 0, 4, dt, MotorModel::Acceleration, {0, 1.0f / (dt * 4), 0, 1, 2, 1.5f}},
        {"force model", 2, 4, dt, MotorModel::Force, {2.0f / (4 + dt * 2), 0, 1.0f / (dt * dt * 2 + dt * 4), 1, 2, 1.5f}},
        {"acceleration model", 2, 4, dt, MotorModel::Acceleration,
         {2.0f / (4 + dt * 2), 1.0f / (dt * dt * 2 + dt * 4), 0, 1, 2, 1.5f}},
        {"softness below 1e-20", 1e-30f, 1e-30f, 1e-10f, MotorModel::Acceleration, {0, 0, 0, 1, 2, 3e-10f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointMotor m;
        m.stiffness = c.stiffness;
        m.damping = c.damping;
        m.target_pos = 1;
        m.target_vel = 2;
        m.max_force = 3;
        m.model = c.model;
        // With dt 0.5, k 2 and c 4: erp_inv_dt = k/(c + dt·k) = 0.4 and 1/(dt²·k + dt·c) = 0.4,
        // which goes to cfm_gain under Force and to cfm_coeff under Acceleration; with k 0 the
        // same formula gives 1/(0.5·4) = 0.5; with k and c at 1e-30 the denominator is near 1e-40
        // and every coefficient is zero.
        const MotorParams p = m.motor_params(c.dt);
        EXPECT_FLOAT_EQ(p.erp_inv_dt, c.expected.erp_inv_dt);
        EXPECT_FLOAT_EQ(p.cfm_coeff, c.expected.cfm_coeff);
        EXPECT_FLOAT_EQ(p.cfm_gain, c.expected.cfm_gain);
        EXPECT_EQ(p.target_pos, 1.0f);
        EXPECT_EQ(p.target_vel, 2.0f);
        EXPECT_FLOAT_EQ(p.max_impulse, c.expected.max_impulse);
        // The free function must give the same three coefficients directly from the model, dt,
        // stiffness and damping.
        const MotorCoefficients k = combine_coefficients(c.model, c.dt, c.stiffness, c.damping);
        EXPECT_EQ((std::array{k.erp_inv_dt, k.cfm_coeff, k.cfm_gain}), (std::array{p.erp_inv_dt, p.cfm_coeff, p.cfm_gain}));
    }
}

TEST(RevoluteJoint, AngleOfFrameTwoRelativeToFrameOne) {
    RevoluteJoint j = RevoluteJoint::new_();
    // Frame rotations enter the angle, which is (rotation2 + frame2) − (rotation1 + frame1).
    j.data.local_frame1.rotation = Rot2::from_angle(0.25f);
    j.data.local_frame2.rotation = Rot2::from_angle(-0.5f);
    // (1 − 0.5) + (−0.5 − 0.25) = −0.25.
    EXPECT_NEAR(j.angle(Rot2::from_angle(0.5f), Rot2::from_angle(1.0f)), (1.0f - 0.5f) + (-0.5f - 0.25f), 1e-6f);
    // Past a half turn the angle wraps into (−π, π].
    EXPECT_NEAR(j.angle(Rot2::identity(), Rot2::from_angle(4.0f)), 4.0f - 0.75f - vistel2d::TWO_PI, 1e-5f);
    // An exact half turn gives +π, the closed end of the range.
    EXPECT_NEAR(RevoluteJoint::new_().angle(Rot2::identity(), Rot2{-1, 0}), vistel2d::PI, 1e-6f);
}

TEST(JointEnabledState, FollowsItsBodyUnlessTheUserDisabledIt) {
    using S = JointEnabledState;
    // Only Enabled and DisabledByBody follow the body; Disabled stays as it is.
    EXPECT_EQ(joint_enabled_state_after_body_change(S::Enabled, false), S::DisabledByBody);
    EXPECT_EQ(joint_enabled_state_after_body_change(S::DisabledByBody, true), S::Enabled);
    EXPECT_EQ(joint_enabled_state_after_body_change(S::Disabled, false), S::Disabled);
    EXPECT_EQ(joint_enabled_state_after_body_change(S::Disabled, true), S::Disabled);
    EXPECT_EQ(joint_enabled_state_after_body_change(S::Enabled, true), S::Enabled);
}
