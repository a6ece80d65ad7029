#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"

namespace dravik2d {

// What every joint row of one substep shares: the joint softness and the substep length.
struct JointRowParams {
    // Joint softness of locks and limits: ω = 2π·joint_frequency, erp_inv_dt = ω / (2ζ + dt·ω).
    Real erp_inv_dt = 0.0f;
    Real cfm_coeff = 0.0f;
    Real dt = 0.0f;
    // 1/dt, or 0 when dt is 0.
    Real inv_dt = 0.0f;

    // From the step parameters whose `timestep` is the substep length.
    static JointRowParams from(const StepParameters& params);
};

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

    JointRow lock_linear(const JointRowParams& params, std::size_t axis, const JointFixedBody* fixed) const;
    JointRow lock_angular(const JointRowParams& params, const JointFixedBody* fixed) const;
    JointRow limit_linear(const JointRowParams& params, std::size_t axis, const AxisLimits& limits,
                          const JointFixedBody* fixed) const;
    JointRow limit_angular(const JointRowParams& params, const AxisLimits& limits, const JointFixedBody* fixed) const;
    // The target velocity is clamped by `limits` when given.
    JointRow motor_linear(const JointRowParams& params, std::size_t axis, const MotorParams& motor,
                          const AxisLimits* limits, const JointFixedBody* fixed) const;
    // Turns the shorter way to the target angle; never clamped by limits.
    JointRow motor_angular(const JointRowParams& params, const MotorParams& motor, const JointFixedBody* fixed) const;
    // The distance of the anchors over the coupled linear axes kept at most `limits.max`:
    // one-sided, closing a gap within one substep without bias. Writes back to `axis`.
    JointRow limit_linear_coupled(const JointRowParams& params, JointAxesMask coupled, const AxisLimits& limits,
                                  std::size_t axis, const JointFixedBody* fixed) const;
    JointRow motor_linear_coupled(const JointRowParams& params, JointAxesMask coupled, const MotorParams& motor,
                                  const AxisLimits* limits, std::size_t axis, const JointFixedBody* fixed) const;

private:
    // The Jacobian and bounds of a lock on a linear axis.
    JointRow linear_row(std::size_t axis) const;
    static JointRow angular_row();
    // The direction along the coupled axes, normalised (zero for a zero distance), and the distance.
    JointRow coupled_row(JointAxesMask coupled, Real& dist) const;
    Real angle() const { return ang_err.angle(); }
};

}  // namespace dravik2d
