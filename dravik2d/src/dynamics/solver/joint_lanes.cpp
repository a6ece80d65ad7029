#include "dravik2d/src/dynamics/solver/joint_lanes.hpp"

#include <utility>

#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// At most a motor and a limit on each of the three axes.
constexpr std::size_t MAX_JOINT_ROWS = 6;

}  // namespace

bool JointLanes::build(const JointConstraintsSet& set, std::span<const SolverBody> bodies) {
    const std::span<const JointTwoBodyConstraintBuilder> builders = set.two_body_builders;
    row_counts_.resize(builders.size());
    for (std::size_t i = 0; i < builders.size(); ++i) {
        // The row-by-row form lets body 2's write win on such a joint; lanes would not.
        if (builders[i].body1 == builders[i].body2) return false;
        row_counts_[i] = static_cast<std::uint32_t>(builders[i].plan.row_count());
    }
    schedule_.build(
        builders.size(), bodies.size(), MAX_JOINT_ROWS + 1,
        [&](std::size_t i) { return std::pair{builders[i].body1, builders[i].body2}; },
        [&](std::size_t i) { return row_counts_[i]; });
    const std::span<const std::uint32_t> order = schedule_.order();
    const std::span<const LaneSchedule::Group> groups = schedule_.groups();
    // Lanes pay from two joints a group on; joints that chain their bodies (a rope) do not.
    if (builders.size() < 2 * groups.size()) return false;

    groups_.resize(groups.size());
    std::uint32_t rows = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        JointGroupLanes& l = groups_[g];
        for (int i = 0; i < LANES; ++i) {
            const std::uint32_t at = i < static_cast<int>(groups[g].count) ? static_cast<std::uint32_t>(i) : 0;
            const std::uint32_t index = order[groups[g].first + at];
            const JointTwoBodyConstraintBuilder& b = builders[index];
            l.body1[i] = b.body1;
            l.body2[i] = b.body2;
            l.builder[i] = index;
            const Vec2 im1 = bodies[b.body1].inv_mass;
            const Vec2 im2 = bodies[b.body2].inv_mass;
            lane(l.im1.x, i) = im1.x;
            lane(l.im1.y, i) = im1.y;
            lane(l.im2.x, i) = im2.x;
            lane(l.im2.y, i) = im2.y;
        }
        l.first_row = rows;
        l.row_count = row_counts_[order[groups[g].first]];
        l.lanes = static_cast<int>(groups[g].count);
        rows += l.row_count;
    }
    rows_.resize(rows);
    writeback_.resize(rows);
    return true;
}

void JointLanes::update(const JointRowParams& params, std::span<const SolverBody> bodies,
                        const JointConstraintsSet& set) {
    std::array<JointTwoBodyConstraint, MAX_JOINT_ROWS> one;
    for (const JointGroupLanes& g : groups_) {
        for (int i = 0; i < LANES; ++i) {
            // Unused lanes repeat the last joint's rows, still in `one`.
            if (i < g.lanes) {
                const std::size_t n = set.two_body_builders[g.builder[i]].update_into(params, bodies, one);
                if (n != g.row_count) vistel2d::fatal_assert_eq(n, static_cast<std::size_t>(g.row_count));
            }
            for (std::size_t r = 0; r < g.row_count; ++r) {
                const JointTwoBodyConstraint& c = one[r];
                JointRowLanes& l = rows_[g.first_row + r];
                lane(l.lin_jac.x, i) = c.lin_jac.x;
                lane(l.lin_jac.y, i) = c.lin_jac.y;
                lane(l.ang_jac1, i) = c.ang_jac1;
                lane(l.ang_jac2, i) = c.ang_jac2;
                lane(l.impulse, i) = c.impulse;
                lane(l.inv_lhs, i) = c.inv_lhs;
                lane(l.rhs, i) = c.rhs;
                lane(l.cfm_gain, i) = c.cfm_gain;
                lane(l.lower, i) = c.impulse_bounds[0];
                lane(l.upper, i) = c.impulse_bounds[1];
                lane(l.rhs_without_bias, i) = c.rhs_without_bias;
                writeback_[g.first_row + r][i] = c.writeback;
            }
        }
    }
}

template <bool REMOVE_BIAS>
void JointLanes::sweep(std::span<SolverVel> vels) {
    for (const JointGroupLanes& g : groups_) {
        SolverVelLanes u1 = gather_vels(vels, g.body1);
        SolverVelLanes u2 = gather_vels(vels, g.body2);
        for (std::size_t r = 0; r < g.row_count; ++r) {
            JointRowLanes& l = rows_[g.first_row + r];
            if constexpr (REMOVE_BIAS) l.rhs = l.rhs_without_bias;
            solve_joint_row<SimdReal>(l.lin_jac, g.im1, g.im2, l.ang_jac1, l.ang_jac2, l.inv_lhs, l.rhs, l.cfm_gain,
                                      l.lower, l.upper, l.impulse, u1, u2);
        }
        scatter_vels(vels, g.body1, g.lanes, u1);
        scatter_vels(vels, g.body2, g.lanes, u2);
    }
}

void JointLanes::solve(std::span<SolverVel> vels) { sweep<false>(vels); }

void JointLanes::stabilize(std::span<SolverVel> vels) { sweep<true>(vels); }

void JointLanes::store(JointConstraintsSet& set) const {
    for (const JointGroupLanes& g : groups_) {
        for (int i = 0; i < g.lanes; ++i) {
            const JointTwoBodyConstraintBuilder& b = set.two_body_builders[g.builder[i]];
            for (std::size_t r = 0; r < g.row_count; ++r) {
                JointTwoBodyConstraint& c = vistel2d::checked_at(set.two_body_constraints, b.constraint_id + r);
                c.impulse = lane(rows_[g.first_row + r].impulse, i);
                c.joint_id = b.joint_id;
                c.writeback = writeback_[g.first_row + r][i];
            }
        }
    }
}

}  // namespace dravik2d
