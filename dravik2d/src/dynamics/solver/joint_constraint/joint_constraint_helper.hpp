#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/trig.hpp"

namespace dravik2d {

// The bias of a lock or limit row of a link (an impulse joint's, or the limit of the link's own
// joint), at most `max_link_correction` either way. A free
// body meets any bias within a substep and the bias-free passes take the lent velocity back
// whole; a multibody meets it by turning its joints, which the substep's integration follows
// only along a tangent: a link pinned hundreds of metres from its anchor swings its multibody
// round by tens of radians per substep, what the bias-free passes leave of the lent speed is
// real motion (thousands of m/s), and the next substeps feed on it. Pins drawn in at a bounded
// speed leave at most that much.
template <class Row>
void bound_link_bias(Row& row, const SubstepContext& substep) {
    const Real most = substep.joints.max_link_correction;
    const Real bias = row.rhs - row.rhs_without_bias;
    if (bias > most) row.rhs = row.rhs_without_bias + most;
    if (bias < -most) row.rhs = row.rhs_without_bias - most;
}

// One row of a joint before it is given its bodies: the lever-arm terms are not yet scaled by
// the bodies' sqrt_ii. For a one-body row the right-hand sides already hold the non-dynamic
// body's velocity along the row.
struct JointRow {
    Vec2 lin_jac{};
    // The lever-arm terms: (p1 − com1) × axis and (anchor2 − com2) × axis for a linear row, 1 for
    // an angular one.
    Real lever1 = 0.0f;
    Real lever2 = 0.0f;
    std::array<Real, 2> impulse_bounds{};
    Real rhs_without_bias = 0.0f;
    Real rhs = 0.0f;
    Real cfm_coeff = 0.0f;
    Real cfm_gain = 0.0f;
    WritebackTarget writeback{};
};

// The non-dynamic body of a one-body joint, carried along by its own velocity in the substeps as
// the other body of a one-body contact is: a frame left where the body was at the start of the
// step pulls the dynamic body back by the distance the other body has moved since (a body pinned
// to a kinematic one at 100 m/s trailed its anchor by 1.25 m).
struct JointCarriedBody {
    CarriedBody body;
    // Its velocity and world centre of mass at generation.
    JointFixedBody fixed;

    static JointCarriedBody of(const RigidBody& rb) {
        return {{rb.pos.position, rb.mass_props.local_mass_properties.local_center_of_mass, rb.velocity},
                {rb.velocity.linvel, rb.velocity.angvel, rb.mass_props.world_center_of_mass}};
    }

    // The body's joint frame (`local_frame` in world space) and what the rows read of it, t seconds
    // into the step. A body at rest keeps its generation pose bit for bit.
    Iso2 frame_at(Real t, const Iso2& local_frame, JointFixedBody& out) const {
        out = fixed;
        if (fixed.linvel.x == 0.0f && fixed.linvel.y == 0.0f && fixed.angvel == 0.0f) return body.position * local_frame;
        const Iso2 pose = body.pose_at(t);
        out.world_com = pose.transform_point(body.local_com);
        return pose * local_frame;
    }
};

// The joint frames of one joint in world space and its errors, rebuilt once per joint and
// substep and shared by all its rows. Body 1's lever arm follows anchor 2 along the free linear
// axes and anchor 1 along the locked ones.
//
// Each row constructor takes the non-dynamic body of a one-body joint (null for a two-body
// joint): its row's right-hand sides then start from −(lin_jac·linvel1 + lever1·angvel1).
struct JointTwoBodyConstraintHelper {
    // The joint axes LinX and LinY in world space: the columns of frame 1's rotation.
    std::array<Vec2, 2> basis{};
    std::array<Real, 2> cmat1_basis{};
    std::array<Real, 2> cmat2_basis{};
    // anchor2 − anchor1.
    Vec2 lin_err{};
    // rot(frame1)⁻¹ · rot(frame2).
    Rot2 ang_err{};

    static JointTwoBodyConstraintHelper new_(const Iso2& frame1, const Iso2& frame2, Vec2 world_com1, Vec2 world_com2,
                                             JointAxesMask locked_lin_axes);

    JointRow lock_linear(const SubstepContext& substep, std::size_t axis, const JointFixedBody* fixed) const;
    JointRow lock_angular(const SubstepContext& substep, const JointFixedBody* fixed) const;
    JointRow limit_linear(const SubstepContext& substep, std::size_t axis, const AxisLimits& limits,
                          const JointFixedBody* fixed) const;
    JointRow limit_angular(const SubstepContext& substep, const AxisLimits& limits, const JointFixedBody* fixed) const;
    // The target velocity is clamped by `limits` when given.
    JointRow motor_linear(const SubstepContext& substep, std::size_t axis, const MotorParams& motor,
                          const AxisLimits* limits, const JointFixedBody* fixed) const;
    // Turns the shorter way to the target angle; never clamped by limits.
    JointRow motor_angular(const SubstepContext& substep, const MotorParams& motor, const JointFixedBody* fixed) const;
    // The distance of the anchors over the coupled linear axes kept at most `limits.max`:
    // one-sided, closing a gap within one substep without bias. Writes back to `axis`.
    JointRow limit_linear_coupled(const SubstepContext& substep, JointAxesMask coupled, const AxisLimits& limits,
                                  std::size_t axis, const JointFixedBody* fixed) const;
    JointRow motor_linear_coupled(const SubstepContext& substep, JointAxesMask coupled, const MotorParams& motor,
                                  const AxisLimits* limits, std::size_t axis, const JointFixedBody* fixed) const;

private:
    // The Jacobian and bounds of a lock on a linear axis.
    JointRow linear_row(std::size_t axis) const;
    static JointRow angular_row();
    // The direction along the coupled axes, normalised (zero for a zero distance), and the distance.
    JointRow coupled_row(JointAxesMask coupled, Real& dist) const;
    Real angle() const { return ang_err.angle(); }
};

// --- Definitions, inline: the rows of every joint are rebuilt at every substep.

namespace joint_row_detail {

inline constexpr Real INF = std::numeric_limits<Real>::infinity();
inline constexpr std::uint8_t ANGULAR_AXIS = 2;

// The non-dynamic body's velocity along a one-body row, negated.
inline Real fixed_start(const JointRow& row, const JointFixedBody& fixed) {
    return -(row.lin_jac.dot(fixed.linvel) + row.lever1 * fixed.angvel);
}

// A lock or a limit: all of the right-hand side is bias.
inline void set_bias_rhs(JointRow& row, Real bias, const JointFixedBody* fixed) {
    if (fixed == nullptr) {
        row.rhs_without_bias = 0.0f;
        row.rhs = bias;
        return;
    }
    const Real start = fixed_start(row, *fixed);
    row.rhs_without_bias = start;
    row.rhs = start + bias;
}

// A motor: no bias.
inline void set_motor_rhs(JointRow& row, Real target, const JointFixedBody* fixed) {
    const Real rhs = fixed == nullptr ? target : fixed_start(row, *fixed) + target;
    row.rhs_without_bias = rhs;
    row.rhs = rhs;
}

// The coupled limit: a bias-free speculative part and a bias.
inline void set_speculative_rhs(JointRow& row, Real speculative, Real bias, const JointFixedBody* fixed) {
    row.rhs_without_bias = fixed == nullptr ? speculative : fixed_start(row, *fixed) + speculative;
    row.rhs = row.rhs_without_bias + bias;
}

// p − v of a linear motor at coordinate d: the position term and the target velocity, clamped so
// that the axis stays within its limits over the substep when limits are given.
inline Real linear_motor_rhs(const MotorParams& motor, Real d, const AxisLimits* limits, Real inv_dt) {
    const Real p = motor.erp_inv_dt != 0.0f ? motor.erp_inv_dt * (d - motor.target_pos) : 0.0f;
    Real v = motor.target_vel;
    if (limits != nullptr) {
        const Real lo = (limits->min - d) * inv_dt;
        const Real hi = (limits->max - d) * inv_dt;
        v = lo > v ? lo : min_ignoring_nan(hi, v);
    }
    return p - v;
}

inline void set_motor_softness(JointRow& row, const MotorParams& motor) {
    row.impulse_bounds = {-motor.max_impulse, motor.max_impulse};
    row.cfm_coeff = motor.cfm_coeff;
    row.cfm_gain = motor.cfm_gain;
}

inline WritebackTarget target(WritebackTarget::Kind kind, std::size_t axis) {
    return {kind, static_cast<std::uint8_t>(axis)};
}

}  // namespace joint_row_detail

inline JointTwoBodyConstraintHelper JointTwoBodyConstraintHelper::new_(const Iso2& frame1, const Iso2& frame2,
                                                                       Vec2 world_com1, Vec2 world_com2,
                                                                       JointAxesMask locked_lin_axes) {
    JointTwoBodyConstraintHelper h;
    const Rot2 r1 = frame1.rotation;
    const Rot2 r2 = frame2.rotation;
    const Vec2 anchor1 = frame1.translation;
    const Vec2 anchor2 = frame2.translation;
    h.basis = {Vec2{r1.c, r1.s}, Vec2{-r1.s, r1.c}};
    h.lin_err = anchor2 - anchor1;
    Vec2 p1 = anchor2;
    for (std::size_t i = 0; i < 2; ++i) {
        if (locked_lin_axes.contains_axis(static_cast<JointAxis>(i))) p1 -= h.basis[i] * h.lin_err.dot(h.basis[i]);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        h.cmat1_basis[i] = (p1 - world_com1).perp(h.basis[i]);
        h.cmat2_basis[i] = (anchor2 - world_com2).perp(h.basis[i]);
    }
    h.ang_err = Rot2{r1.c * r2.c + r1.s * r2.s, r1.c * r2.s - r1.s * r2.c};
    return h;
}

inline JointRow JointTwoBodyConstraintHelper::linear_row(std::size_t axis) const {
    if (axis > 1) vistel2d::fatal("Matrix index out of bounds.");
    JointRow row;
    row.lin_jac = basis[axis];
    row.lever1 = cmat1_basis[axis];
    row.lever2 = cmat2_basis[axis];
    row.impulse_bounds = {-vistel2d::REAL_MAX, vistel2d::REAL_MAX};
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::angular_row() {
    JointRow row;
    row.lever1 = 1.0f;
    row.lever2 = 1.0f;
    row.impulse_bounds = {-vistel2d::REAL_MAX, vistel2d::REAL_MAX};
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::coupled_row(JointAxesMask coupled, Real& dist) const {
    Vec2 lin{};
    Real a1 = 0.0f;
    Real a2 = 0.0f;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!coupled.contains_axis(static_cast<JointAxis>(i))) continue;
        const Real d = lin_err.dot(basis[i]);
        lin += basis[i] * d;
        a1 += d * cmat1_basis[i];
        a2 += d * cmat2_basis[i];
    }
    dist = lin.norm();
    const Real k = simd_inv(dist);
    JointRow row;
    row.lin_jac = lin * k;
    row.lever1 = k * a1;
    row.lever2 = k * a2;
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::lock_linear(const SubstepContext& substep, std::size_t axis,
                                                          const JointFixedBody* fixed) const {
    JointRow row = linear_row(axis);
    row.cfm_coeff = substep.joints.cfm_coeff;
    joint_row_detail::set_bias_rhs(row, substep.joints.erp_inv_dt * lin_err.dot(basis[axis]), fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Dof, axis);
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::lock_angular(const SubstepContext& substep,
                                                           const JointFixedBody* fixed) const {
    JointRow row = angular_row();
    row.cfm_coeff = substep.joints.cfm_coeff;
    joint_row_detail::set_bias_rhs(row, substep.joints.erp_inv_dt * ang_err.s, fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Dof, joint_row_detail::ANGULAR_AXIS);
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::limit_linear(const SubstepContext& substep, std::size_t axis,
                                                           const AxisLimits& limits,
                                                           const JointFixedBody* fixed) const {
    JointRow row = linear_row(axis);
    const Real d = lin_err.dot(basis[axis]);
    row.impulse_bounds = {d <= limits.min ? -joint_row_detail::INF : 0.0f,
                          d >= limits.max ? joint_row_detail::INF : 0.0f};
    row.cfm_coeff = substep.joints.cfm_coeff;
    joint_row_detail::set_bias_rhs(
        row, substep.joints.erp_inv_dt * (positive_part(d - limits.max) - positive_part(limits.min - d)), fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Limit, axis);
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::limit_angular(const SubstepContext& substep, const AxisLimits& limits,
                                                            const JointFixedBody* fixed) const {
    JointRow row = angular_row();
    // Half-angle sines keep the limits monotonic over a whole turn.
    const Real s = vistel2d::real_sin(angle() / 2.0f);
    const Real s_min = vistel2d::real_sin(limits.min / 2.0f);
    const Real s_max = vistel2d::real_sin(limits.max / 2.0f);
    row.impulse_bounds = {s <= s_min ? -joint_row_detail::INF : 0.0f, s >= s_max ? joint_row_detail::INF : 0.0f};
    row.cfm_coeff = substep.joints.cfm_coeff;
    joint_row_detail::set_bias_rhs(
        row, substep.joints.erp_inv_dt * (positive_part(s - s_max) - positive_part(s_min - s)), fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Limit, joint_row_detail::ANGULAR_AXIS);
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::motor_linear(const SubstepContext& substep, std::size_t axis,
                                                           const MotorParams& motor, const AxisLimits* limits,
                                                           const JointFixedBody* fixed) const {
    JointRow row = linear_row(axis);
    joint_row_detail::set_motor_softness(row, motor);
    joint_row_detail::set_motor_rhs(
        row, joint_row_detail::linear_motor_rhs(motor, lin_err.dot(basis[axis]), limits, substep.inv_h), fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Motor, axis);
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::motor_angular(const SubstepContext&, const MotorParams& motor,
                                                            const JointFixedBody* fixed) const {
    JointRow row = angular_row();
    joint_row_detail::set_motor_softness(row, motor);
    Real e = angle() - motor.target_pos;
    const Real wrapped = e - std::copysign(1.0f, e) * vistel2d::TWO_PI;
    if (!(std::fabs(e) < std::fabs(wrapped))) e = wrapped;
    const Real p = motor.erp_inv_dt != 0.0f ? motor.erp_inv_dt * e : 0.0f;
    joint_row_detail::set_motor_rhs(row, p - motor.target_vel, fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Motor, joint_row_detail::ANGULAR_AXIS);
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::limit_linear_coupled(const SubstepContext& substep, JointAxesMask coupled,
                                                                   const AxisLimits& limits, std::size_t axis,
                                                                   const JointFixedBody* fixed) const {
    Real dist = 0.0f;
    JointRow row = coupled_row(coupled, dist);
    row.impulse_bounds = {0.0f, joint_row_detail::INF};
    row.cfm_coeff = substep.joints.cfm_coeff;
    joint_row_detail::set_speculative_rhs(row, substep.inv_h * min_ignoring_nan(dist - limits.max, 0.0f),
                                          substep.joints.erp_inv_dt * positive_part(dist - limits.max), fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Limit, axis);
    return row;
}

inline JointRow JointTwoBodyConstraintHelper::motor_linear_coupled(const SubstepContext& substep, JointAxesMask coupled,
                                                                   const MotorParams& motor, const AxisLimits* limits,
                                                                   std::size_t axis,
                                                                   const JointFixedBody* fixed) const {
    Real dist = 0.0f;
    JointRow row = coupled_row(coupled, dist);
    joint_row_detail::set_motor_softness(row, motor);
    joint_row_detail::set_motor_rhs(row, joint_row_detail::linear_motor_rhs(motor, dist, limits, substep.inv_h), fixed);
    row.writeback = joint_row_detail::target(WritebackTarget::Kind::Motor, axis);
    return row;
}

}  // namespace dravik2d
