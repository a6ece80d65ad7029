#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/inline_vec.hpp"

namespace dravik2d {

// Which rows a joint has. Every mask but the locked one is taken without the locked axes. A
// locked axis has no motor or limit; coupled linear axes share one distance row whose motor and
// limit are those of the lowest coupled axis; a coupled angular axis has no row.
struct JointRowPlan {
    static constexpr std::uint8_t NO_AXIS = 0xFF;

    JointAxesMask locked;
    JointAxesMask limited;
    JointAxesMask motorized;
    JointAxesMask coupled;
    // The lowest coupled linear axis, or NO_AXIS.
    std::uint8_t coupled_axis = NO_AXIS;

    static JointRowPlan of(const GenericJoint& joint) {
        JointRowPlan plan{joint.locked_axes, joint.limit_axes - joint.locked_axes, joint.motor_axes - joint.locked_axes,
                          joint.coupled_axes - joint.locked_axes};
        if (plan.coupled.contains(JointAxesMask::LIN_X)) {
            plan.coupled_axis = 0;
        } else if (plan.coupled.contains(JointAxesMask::LIN_Y)) {
            plan.coupled_axis = 1;
        }
        return plan;
    }

    static JointAxis axis(std::size_t i) { return static_cast<JointAxis>(i); }
    bool lock(std::size_t i) const { return locked.contains_axis(axis(i)); }
    bool is_limited(std::size_t i) const { return limited.contains_axis(axis(i)); }
    // A motor or limit row of its own: motorised or limited, and not coupled.
    bool own_motor(std::size_t i) const { return motorized.contains_axis(axis(i)) && !coupled.contains_axis(axis(i)); }
    bool own_limit(std::size_t i) const { return is_limited(i) && !coupled.contains_axis(axis(i)); }
    bool has_coupled_axis() const { return coupled_axis != NO_AXIS; }
    bool coupled_motor() const { return has_coupled_axis() && motorized.intersects(coupled & JointAxesMask::LIN_AXES); }
    bool coupled_limit() const { return has_coupled_axis() && is_limited(coupled_axis); }
    // The number of rows `emit_joint_rows` makes: an own motor, a lock and an own limit per axis,
    // and the coupled motor and limit. Counted by bits: the builders and the lanes ask for it
    // for every joint.
    std::size_t row_count() const {
        // The number of axes among the three bits (the build has no population-count instruction).
        constexpr std::uint8_t AXES_IN[8] = {0, 1, 1, 2, 1, 2, 2, 3};
        const auto axes = [&](unsigned bits) { return std::size_t{AXES_IN[bits & 7u]}; };
        const unsigned not_coupled = ~static_cast<unsigned>(coupled.bits());
        return axes(motorized.bits() & not_coupled) + axes(locked.bits()) + axes(limited.bits() & not_coupled) +
               (coupled_motor() ? 1 : 0) + (coupled_limit() ? 1 : 0);
    }
};

// Calls emit(row) for each row of the joint planned by `plan` (its limits and motors read from
// `joint`) in solving order: the motors (angular, LinX, LinY,
// coupled), then the locks (angular, LinX, LinY), then the limits (angular, LinX, LinY,
// coupled). Returns the number of motor rows: the motors and the rest are finalized as two
// blocks, so motors are never projected on locks.
template <class Emit>
std::size_t emit_joint_rows(const JointTwoBodyConstraintHelper& helper, const JointRowPlan& plan,
                            const GenericJoint& joint, const SubstepContext& substep, const JointFixedBody* fixed,
                            Emit&& emit) {
    constexpr std::size_t ANG = 2;
    const auto limits_if_limited = [&](std::size_t i) { return plan.is_limited(i) ? &joint.limits[i] : nullptr; };
    const auto motor = [&](std::size_t i) { return joint.motors[i].motor_params(substep.h); };
    std::size_t motor_rows = 0;

    if (plan.own_motor(ANG)) {
        emit(helper.motor_angular(substep, motor(ANG), fixed));
        ++motor_rows;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (!plan.own_motor(i)) continue;
        emit(helper.motor_linear(substep, i, motor(i), limits_if_limited(i), fixed));
        ++motor_rows;
    }
    if (plan.coupled_motor()) {
        const std::size_t i = plan.coupled_axis;
        emit(helper.motor_linear_coupled(substep, plan.coupled, motor(i), limits_if_limited(i), i, fixed));
        ++motor_rows;
    }

    if (plan.lock(ANG)) emit(helper.lock_angular(substep, fixed));
    for (std::size_t i = 0; i < 2; ++i) {
        if (plan.lock(i)) emit(helper.lock_linear(substep, i, fixed));
    }
    if (plan.own_limit(ANG)) emit(helper.limit_angular(substep, joint.limits[ANG], fixed));
    for (std::size_t i = 0; i < 2; ++i) {
        if (plan.own_limit(i)) emit(helper.limit_linear(substep, i, joint.limits[i], fixed));
    }
    if (plan.coupled_limit()) {
        const std::size_t i = plan.coupled_axis;
        emit(helper.limit_linear_coupled(substep, plan.coupled, joint.limits[i], i, fixed));
    }
    return motor_rows;
}

// Locked axes can leave a joint row almost no freedom, and an effective mass inverted from
// almost nothing throws the body hundreds of metres. Such a row counts as having none, as a row
// of zero effective mass does, when either
// - a body could meet it only by moving along a free axis far faster than the row's speed changes
//   (a prismatic axis nearly along a locked one): one impulse changes a body's linear speed by
//   more than MAX_LOCKED_GAIN times the row's, dot (`gain1_sq`, `gain2_sq`: those speed changes
//   squared); or
// - the locks before it span it, up to rounding: its dot after their projection is below
//   MIN_FREE_SHARE of its dot before (rows of a body left only its rotation).
// Rows of bodies without locks stay far from both bounds. The joints of a multibody lock its
// links alike, and rows of links are judged by the same bounds.
inline constexpr Real MAX_LOCKED_GAIN = 100.0f;
inline constexpr Real MIN_FREE_SHARE = 1.0e-10f;

// The second bound alone: what a row keeps of `dot_before` is rounding.
inline bool spanned_by_locks(Real dot, Real dot_before) { return dot < dot_before * MIN_FREE_SHARE; }

template <class R>
auto starved_joint_row(R gain1_sq, R gain2_sq, R dot, R dot_before) {
    if constexpr (std::is_same_v<R, Real>) {
        const Real limit_sq = dot * dot * (MAX_LOCKED_GAIN * MAX_LOCKED_GAIN);
        return gain1_sq > limit_sq || gain2_sq > limit_sq || spanned_by_locks(dot, dot_before);
    } else {
        const R limit_sq = dot * dot * R::splat(MAX_LOCKED_GAIN * MAX_LOCKED_GAIN);
        const R least = dot_before * R::splat(MIN_FREE_SHARE);
        return gain1_sq.simd_gt(limit_sq) | gain2_sq.simd_gt(limit_sq) | dot.simd_lt(least);
    }
}

// The linear speed change of a free body of inverse mass `im` per unit impulse along `lin_jac`,
// squared.
template <class V>
auto linear_gain_sq(const V& im, const V& lin_jac) {
    const auto x = im.x * lin_jac.x;
    const auto y = im.y * lin_jac.y;
    return x * x + y * y;
}

template <class V, class R>
auto starved_by_locks(const V& im1, const V& im2, const V& lin_jac, R dot, R dot_before) {
    return starved_joint_row(linear_gain_sq(im1, lin_jac), linear_gain_sq(im2, lin_jac), dot, dot_before);
}

// A block of one joint's rows holds at most a motor, a lock or a limit per axis and the coupled
// rows.
inline constexpr std::size_t MAX_BLOCK_ROWS = 6;

template <class Row>
bool unbounded_joint_row(const Row& r) {
    return r.impulse_bounds[0] == -vistel2d::REAL_MAX && r.impulse_bounds[1] == vistel2d::REAL_MAX;
}

// Gives every row of a block of one joint's rows its softness and inverse effective mass, and
// makes the rows after each lock independent of it (Gram-Schmidt in the mass metric), so that
// solving a lock does not undo the rows that follow it: a block of locks is met in one pass, and
// the bias-free passes take back all the velocity its position error lent. A row that locked axes
// starve is left inert and projects nothing. `product(i, j)`: row i times the bodies' inverse
// mass times row j; `subtract(j, i, c)`: row j less c times row i (Jacobians and right-hand
// sides); `starved(i, dot, dot_before)`: whether row i, of dot `dot` after the projections and
// `dot_before` before them, is starved.
template <class Row, class Product, class Subtract, class Starved>
void finalize_joint_block(std::span<Row> rows, Product&& product, Subtract&& subtract, Starved&& starved) {
    if (rows.empty()) return;
    std::array<Real, MAX_BLOCK_ROWS> dot_before;
    if (rows.size() > dot_before.size()) vistel2d::fatal_slice_end(rows.size(), dot_before.size());
    for (std::size_t i = 0; i < rows.size(); ++i) dot_before[i] = product(i, i);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        const Real dot = product(i, i);
        r.cfm_gain = r.cfm_gain + r.cfm_coeff * dot;
        const bool is_starved = starved(i, dot, dot_before[i]);
        r.inv_lhs = is_starved ? 0.0f : simd_inv(dot + r.cfm_gain);
        if (!unbounded_joint_row(r) || i + 1 == rows.size()) continue;
        const Real inv_dot = is_starved ? 0.0f : simd_inv(dot);
        for (std::size_t j = i + 1; j < rows.size(); ++j) subtract(j, i, product(i, j) * inv_dot);
    }
}

// The rows of one joint, kept.
struct JointRowList {
    // At most two rows per axis (a motor and a limit); a locked axis has one.
    vistel2d::InlineVec<JointRow, 6> rows;
    // The first `motor_rows` rows form the motor block.
    std::size_t motor_rows = 0;
};

// The values every row record takes from its row, whatever its bodies; the impulse and the
// effective mass start at 0, for the solve and the finalization.
template <class Out>
void copy_row_values(Out& out, const JointRow& r, std::size_t joint_id) {
    out.impulse = 0.0f;
    out.inv_lhs = 0.0f;
    out.rhs = r.rhs;
    out.cfm_gain = r.cfm_gain;
    out.impulse_bounds = r.impulse_bounds;
    out.rhs_without_bias = r.rhs_without_bias;
    out.cfm_coeff = r.cfm_coeff;
    out.joint_id = static_cast<decltype(out.joint_id)>(joint_id);
    out.writeback = r.writeback;
}

inline void build_joint_rows(const JointTwoBodyConstraintHelper& helper, const GenericJoint& joint,
                             const SubstepContext& substep, const JointFixedBody* fixed, JointRowList& out) {
    out.rows.clear();
    out.motor_rows = emit_joint_rows(helper, JointRowPlan::of(joint), joint, substep, fixed,
                                     [&](const JointRow& row) { out.rows.push_back(row); });
}

}  // namespace dravik2d
