#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"

#include <cmath>
#include <limits>

#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/trig.hpp"

namespace dravik2d {

namespace {

constexpr Real INF = std::numeric_limits<Real>::infinity();
constexpr std::uint8_t ANGULAR_AXIS = 2;

// The non-dynamic body's velocity along a one-body row, negated.
Real fixed_start(const JointRow& row, const JointFixedBody& fixed) {
    return -(row.lin_jac.dot(fixed.linvel) + row.lever1 * fixed.angvel);
}

// A lock or a limit: all of the right-hand side is bias.
void set_bias_rhs(JointRow& row, Real bias, const JointFixedBody* fixed) {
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
void set_motor_rhs(JointRow& row, Real target, const JointFixedBody* fixed) {
    const Real rhs = fixed == nullptr ? target : fixed_start(row, *fixed) + target;
    row.rhs_without_bias = rhs;
    row.rhs = rhs;
}

// The coupled limit: a bias-free speculative part and a bias.
void set_speculative_rhs(JointRow& row, Real speculative, Real bias, const JointFixedBody* fixed) {
    row.rhs_without_bias = fixed == nullptr ? speculative : fixed_start(row, *fixed) + speculative;
    row.rhs = row.rhs_without_bias + bias;
}

// p − v of a linear motor at coordinate d: the position term and the target velocity, clamped so
// that the axis stays within its limits over the substep when limits are given.
Real linear_motor_rhs(const MotorParams& motor, Real d, const AxisLimits* limits, Real inv_dt) {
    const Real p = motor.erp_inv_dt != 0.0f ? motor.erp_inv_dt * (d - motor.target_pos) : 0.0f;
    Real v = motor.target_vel;
    if (limits != nullptr) {
        const Real lo = (limits->min - d) * inv_dt;
        const Real hi = (limits->max - d) * inv_dt;
        v = lo > v ? lo : min_ignoring_nan(hi, v);
    }
    return p - v;
}

void set_motor_softness(JointRow& row, const MotorParams& motor) {
    row.impulse_bounds = {-motor.max_impulse, motor.max_impulse};
    row.cfm_coeff = motor.cfm_coeff;
    row.cfm_gain = motor.cfm_gain;
}

WritebackTarget target(WritebackTarget::Kind kind, std::size_t axis) { return {kind, static_cast<std::uint8_t>(axis)}; }

}  // namespace

JointRowParams JointRowParams::from(const StepParameters& params) {
    const Real dt = params.timestep;
    const ErpCoefficients erp = erp_coefficients(params.joint_frequency, params.joint_damping, dt);
    return {erp.erp_inv_dt, dravik2d::cfm_coeff(erp.erp, params.joint_damping), dt, inv_or_zero(dt)};
}

JointTwoBodyConstraintHelper JointTwoBodyConstraintHelper::new_(const Iso2& frame1, const Iso2& frame2, Vec2 world_com1,
                                                                Vec2 world_com2, JointAxesMask locked_lin_axes) {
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

JointRow JointTwoBodyConstraintHelper::linear_row(std::size_t axis) const {
    if (axis > 1) vistel2d::fatal("Matrix index out of bounds.");
    JointRow row;
    row.lin_jac = basis[axis];
    row.lever1 = cmat1_basis[axis];
    row.lever2 = cmat2_basis[axis];
    row.impulse_bounds = {-vistel2d::REAL_MAX, vistel2d::REAL_MAX};
    return row;
}

JointRow JointTwoBodyConstraintHelper::angular_row() {
    JointRow row;
    row.lever1 = 1.0f;
    row.lever2 = 1.0f;
    row.impulse_bounds = {-vistel2d::REAL_MAX, vistel2d::REAL_MAX};
    return row;
}

JointRow JointTwoBodyConstraintHelper::coupled_row(JointAxesMask coupled, Real& dist) const {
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

JointRow JointTwoBodyConstraintHelper::lock_linear(const JointRowParams& params, std::size_t axis,
                                                   const JointFixedBody* fixed) const {
    JointRow row = linear_row(axis);
    row.cfm_coeff = params.cfm_coeff;
    set_bias_rhs(row, params.erp_inv_dt * lin_err.dot(basis[axis]), fixed);
    row.writeback = target(WritebackTarget::Kind::Dof, axis);
    return row;
}

JointRow JointTwoBodyConstraintHelper::lock_angular(const JointRowParams& params, const JointFixedBody* fixed) const {
    JointRow row = angular_row();
    row.cfm_coeff = params.cfm_coeff;
    set_bias_rhs(row, params.erp_inv_dt * ang_err.s, fixed);
    row.writeback = target(WritebackTarget::Kind::Dof, ANGULAR_AXIS);
    return row;
}

JointRow JointTwoBodyConstraintHelper::limit_linear(const JointRowParams& params, std::size_t axis,
                                                    const AxisLimits& limits, const JointFixedBody* fixed) const {
    JointRow row = linear_row(axis);
    const Real d = lin_err.dot(basis[axis]);
    row.impulse_bounds = {d <= limits.min ? -INF : 0.0f, d >= limits.max ? INF : 0.0f};
    row.cfm_coeff = params.cfm_coeff;
    set_bias_rhs(row, params.erp_inv_dt * (positive_part(d - limits.max) - positive_part(limits.min - d)), fixed);
    row.writeback = target(WritebackTarget::Kind::Limit, axis);
    return row;
}

JointRow JointTwoBodyConstraintHelper::limit_angular(const JointRowParams& params, const AxisLimits& limits,
                                                     const JointFixedBody* fixed) const {
    JointRow row = angular_row();
    // Half-angle sines keep the limits monotonic over a whole turn.
    const Real s = vistel2d::real_sin(angle() / 2.0f);
    const Real s_min = vistel2d::real_sin(limits.min / 2.0f);
    const Real s_max = vistel2d::real_sin(limits.max / 2.0f);
    row.impulse_bounds = {s <= s_min ? -INF : 0.0f, s >= s_max ? INF : 0.0f};
    row.cfm_coeff = params.cfm_coeff;
    set_bias_rhs(row, params.erp_inv_dt * (positive_part(s - s_max) - positive_part(s_min - s)), fixed);
    row.writeback = target(WritebackTarget::Kind::Limit, ANGULAR_AXIS);
    return row;
}

JointRow JointTwoBodyConstraintHelper::motor_linear(const JointRowParams& params, std::size_t axis,
                                                    const MotorParams& motor, const AxisLimits* limits,
                                                    const JointFixedBody* fixed) const {
    JointRow row = linear_row(axis);
    set_motor_softness(row, motor);
    set_motor_rhs(row, linear_motor_rhs(motor, lin_err.dot(basis[axis]), limits, params.inv_dt), fixed);
    row.writeback = target(WritebackTarget::Kind::Motor, axis);
    return row;
}

JointRow JointTwoBodyConstraintHelper::motor_angular(const JointRowParams&, const MotorParams& motor,
                                                     const JointFixedBody* fixed) const {
    JointRow row = angular_row();
    set_motor_softness(row, motor);
    Real e = angle() - motor.target_pos;
    const Real wrapped = e - std::copysign(1.0f, e) * vistel2d::TWO_PI;
    if (!(std::fabs(e) < std::fabs(wrapped))) e = wrapped;
    const Real p = motor.erp_inv_dt != 0.0f ? motor.erp_inv_dt * e : 0.0f;
    set_motor_rhs(row, p - motor.target_vel, fixed);
    row.writeback = target(WritebackTarget::Kind::Motor, ANGULAR_AXIS);
    return row;
}

JointRow JointTwoBodyConstraintHelper::limit_linear_coupled(const JointRowParams& params, JointAxesMask coupled,
                                                            const AxisLimits& limits, std::size_t axis,
                                                            const JointFixedBody* fixed) const {
    Real dist = 0.0f;
    JointRow row = coupled_row(coupled, dist);
    row.impulse_bounds = {0.0f, INF};
    row.cfm_coeff = params.cfm_coeff;
    set_speculative_rhs(row, params.inv_dt * min_ignoring_nan(dist - limits.max, 0.0f),
                        params.erp_inv_dt * positive_part(dist - limits.max), fixed);
    row.writeback = target(WritebackTarget::Kind::Limit, axis);
    return row;
}

JointRow JointTwoBodyConstraintHelper::motor_linear_coupled(const JointRowParams& params, JointAxesMask coupled,
                                                            const MotorParams& motor, const AxisLimits* limits,
                                                            std::size_t axis, const JointFixedBody* fixed) const {
    Real dist = 0.0f;
    JointRow row = coupled_row(coupled, dist);
    set_motor_softness(row, motor);
    set_motor_rhs(row, linear_motor_rhs(motor, dist, limits, params.inv_dt), fixed);
    row.writeback = target(WritebackTarget::Kind::Motor, axis);
    return row;
}

}  // namespace dravik2d
