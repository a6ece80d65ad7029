#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/solver/real_ops.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

struct SubstepContext;
struct JointRowPlan;

// The view of one dynamic body that the row builders need.
struct JointSolverBody {
    // Effective inverse mass per world axis.
    Vec2 im{};
    Vec2 world_com{};
    // Index of the body's `SolverVel` in the island.
    std::uint32_t solver_vel = 0;
    Real sqrt_ii = 0.0f;

    static constexpr JointSolverBody invalid() { return {{}, {}, 0xFFFFFFFFu, 0.0f}; }
};

// The non-dynamic body of a one-body joint: its motion enters the rows as a known velocity.
struct JointFixedBody {
    Vec2 linvel{};
    // Not scaled.
    Real angvel = 0.0f;
    Vec2 world_com{};
};

// Where a row's impulse goes back in its joint.
struct WritebackTarget {
    enum class Kind : std::uint8_t {
        // The joint's `impulses` entry of the axis.
        Dof = 0,
        // The `impulse` of the axis's limits.
        Limit = 1,
        // The `impulse` of the axis's motor.
        Motor = 2,
    };
    Kind kind = Kind::Dof;
    std::uint8_t axis = 0;

    // Stores the impulse into the joint; an axis above 2 is fatal.
    void write(ImpulseJoint& joint, Real impulse) const;
};

// One velocity row of a joint between two dynamic bodies, solved by projected Gauss-Seidel:
// dv = lin_jac·(v2 − v1) + ang_jac2·w2 − ang_jac1·w1 + rhs, and the impulse, softened by
// cfm_gain, stays within its bounds. Hot record: 80 bytes.
struct JointTwoBodyConstraint {
    std::uint32_t solver_vel1;
    std::uint32_t solver_vel2;
    Vec2 lin_jac;
    Vec2 im1;
    Vec2 im2;
    Real ang_jac1;
    Real ang_jac2;
    // Accumulated impulse of the current substep.
    Real impulse;
    Real inv_lhs;
    Real rhs;
    Real cfm_gain;
    // [lower, upper].
    std::array<Real, 2> impulse_bounds;
    Real rhs_without_bias;
    Real cfm_coeff;
    // Position of the joint's edge in the joint graph.
    std::uint32_t joint_id;
    WritebackTarget writeback;

    // Writes the rows of one joint (planned by `plan`, with the limits and motors of `joint`) into
    // `rows` from its first entry on: the motors, then the locks and limits, each block finalized
    // on its own. Returns their count; `rows` too short is fatal.
    static std::size_t lock_axes(const SubstepContext& substep, std::uint32_t joint_id, const JointSolverBody& body1,
                                 const JointSolverBody& body2, const Iso2& frame1, const Iso2& frame2,
                                 const JointRowPlan& plan, const GenericJoint& joint,
                                 std::span<JointTwoBodyConstraint> rows);

    void solve(std::span<SolverVel> vels);
    // The same step on velocities held by the caller.
    void solve_on(SolverVel& u1, SolverVel& u2);
    void remove_bias() { rhs = rhs_without_bias; }
    // Stores the impulse into the joint at edge `joint_id`.
    void writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const;
};

// The same row for a joint whose body 1 is not dynamic: only body 2 moves. 64 bytes.
struct JointOneBodyConstraint {
    std::uint32_t solver_vel2;
    std::uint32_t joint_id;
    Vec2 lin_jac;
    Vec2 im2;
    Real ang_jac2;
    Real impulse;
    Real inv_lhs;
    Real rhs;
    Real cfm_gain;
    std::array<Real, 2> impulse_bounds;
    Real rhs_without_bias;
    Real cfm_coeff;
    WritebackTarget writeback;

    // As the two-body `lock_axes`, body 1 moving with `fixed_body`'s velocity.
    static std::size_t lock_axes(const SubstepContext& substep, std::uint32_t joint_id,
                                 const JointFixedBody& fixed_body, const JointSolverBody& body2, const Iso2& frame1,
                                 const Iso2& frame2, const JointRowPlan& plan, const GenericJoint& joint,
                                 std::span<JointOneBodyConstraint> rows);

    void solve(std::span<SolverVel> vels);
    void remove_bias() { rhs = rhs_without_bias; }
    void writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const;
};

// The impulse after one step: the lower bound when it exceeds the candidate, else the smaller
// of the candidate and the upper bound.
template <class R>
R clamp_joint_impulse(R candidate, R lower, R upper) {
    return lane_select(lane_gt(lower, candidate), lower, min_ignoring_nan(upper, candidate));
}

// One projected Gauss-Seidel step of a two-body row on the velocities u1 and u2: one row over
// `Real`, or four unrelated rows side by side over `SimdReal`, with the same operations in each.
template <class R, class Vel>
[[gnu::always_inline]] inline void solve_joint_row(const LaneVec2<R>& lin_jac, const LaneVec2<R>& im1, const LaneVec2<R>& im2, R ang_jac1,
                     R ang_jac2, R inv_lhs, R rhs, R cfm_gain, R lower, R upper, R& impulse, Vel& u1, Vel& u2) {
    const R dv = lin_jac.dot(u2.linear - u1.linear) + ang_jac2 * u2.angular - ang_jac1 * u1.angular + rhs;
    const R candidate = impulse + inv_lhs * (dv - cfm_gain * impulse);
    const R new_impulse = clamp_joint_impulse(candidate, lower, upper);
    const R delta = new_impulse - impulse;
    impulse = new_impulse;
    const LaneVec2<R> lin_impulse = lin_jac * delta;
    u1.linear += im1.component_mul(lin_impulse);
    u1.angular += ang_jac1 * delta;
    u2.linear -= im2.component_mul(lin_impulse);
    u2.angular -= ang_jac2 * delta;
}

// --- The iterations, inline. A solver index beyond the velocities is fatal.

inline void JointTwoBodyConstraint::solve(std::span<SolverVel> vels) {
    SolverVel u1 = vistel2d::checked_at(vels, solver_vel1);
    SolverVel u2 = vistel2d::checked_at(vels, solver_vel2);
    solve_on(u1, u2);
    vels[solver_vel1] = u1;
    vels[solver_vel2] = u2;
}

inline void JointTwoBodyConstraint::solve_on(SolverVel& u1, SolverVel& u2) {
    solve_joint_row<Real>(lin_jac, im1, im2, ang_jac1, ang_jac2, inv_lhs, rhs, cfm_gain, impulse_bounds[0],
                          impulse_bounds[1], impulse, u1, u2);
}

// Solves the rows in order, each after `prepare(row)`. The rows of one joint follow each other on
// the same two bodies: their velocities stay in registers from row to row instead of making a
// round trip through memory, which would chain every row on the one before it. Two bodies that
// are one keep the row-by-row form, where the second write wins.
template <class Prepare>
void solve_joint_rows(std::span<JointTwoBodyConstraint> rows, std::span<SolverVel> vels, Prepare&& prepare) {
    std::size_t i = 0;
    while (i < rows.size()) {
        const std::uint32_t a = rows[i].solver_vel1;
        const std::uint32_t b = rows[i].solver_vel2;
        if (a == b) {
            prepare(rows[i]);
            rows[i++].solve(vels);
            continue;
        }
        SolverVel u1 = vistel2d::checked_at(vels, a);
        SolverVel u2 = vistel2d::checked_at(vels, b);
        do {
            prepare(rows[i]);
            rows[i++].solve_on(u1, u2);
        } while (i < rows.size() && rows[i].solver_vel1 == a && rows[i].solver_vel2 == b);
        vels[a] = u1;
        vels[b] = u2;
    }
}

inline void JointOneBodyConstraint::solve(std::span<SolverVel> vels) {
    SolverVel& u2 = vistel2d::checked_at(vels, solver_vel2);
    const Real dv = lin_jac.dot(u2.linear) + ang_jac2 * u2.angular + rhs;
    const Real candidate = impulse + inv_lhs * (dv - cfm_gain * impulse);
    const Real new_impulse = clamp_joint_impulse(candidate, impulse_bounds[0], impulse_bounds[1]);
    const Real delta = new_impulse - impulse;
    impulse = new_impulse;
    u2.linear -= im2.component_mul(lin_jac * delta);
    u2.angular -= ang_jac2 * delta;
}

}  // namespace dravik2d
