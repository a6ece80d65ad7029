#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_constraints_set.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"

namespace dravik2d {

// Row k of up to four joints, one per lane: the hot fields of `JointTwoBodyConstraint` but the
// impulse bounds, which are apart (`JointBoundsLanes`): a lock's are always the widest.
struct JointRowLanes {
    SimdVec2 lin_jac;
    SimdReal ang_jac1;
    SimdReal ang_jac2;
    SimdReal impulse;
    SimdReal inv_lhs;
    SimdReal rhs;
    SimdReal cfm_gain;
    SimdReal rhs_without_bias;
};

struct JointBoundsLanes {
    SimdReal lower;
    SimdReal upper;
};

// Up to four joints with as many rows each that share no body. Lanes from `lanes` on repeat a
// joint of the group and are never written back.
struct JointGroupLanes {
    // The bodies' effective inverse masses, the same for every row of a joint.
    SimdVec2 im1;
    SimdVec2 im2;
    LaneIndices body1;
    LaneIndices body2;
    // The joints' positions in the builder list.
    LaneIndices builder;
    // The group's rows: [first_row, first_row + row_count) of the row lanes.
    std::uint32_t first_row;
    std::uint32_t row_count;
    int lanes;
    // Joints that only lock axes (these, the same in every lane) rebuild their rows in lanes;
    // the others one joint at a time.
    bool locks_only;
    JointAxesMask locked;
};

// What the rows of joints that only lock axes are rebuilt from at every substep, besides the
// bodies' poses and centres of mass.
struct JointFramesLanes {
    SimdIso2 local_frame1;
    SimdIso2 local_frame2;
    SimdReal sqrt_ii1;
    SimdReal sqrt_ii2;
};

// An island's joints between two dynamic bodies, solved four joints at a time in the order of a
// `LaneSchedule` over the joints: every body meets its joints in list order, and each lane does
// the operations of the row-by-row sweep, so velocities and impulses keep their bits. The rows
// live here, not in the set, whose two-body rows stay as generated; their impulses go straight
// back to the joints. Storage is kept from one island to the next.
class JointLanes {
public:
    // Schedules the set's two-body joints over the island's solver bodies; false, with nothing
    // kept, when they would fill too few lanes to gain or a joint has one body on both sides.
    // A body index beyond `bodies` is fatal.
    bool build(const JointConstraintsSet& set, std::span<const SolverBody> bodies);
    // Every joint's rows from the solver bodies' current poses, as its builder's `update`.
    void update(const JointRowParams& params, std::span<const SolverBody> bodies, const JointConstraintsSet& set);
    void solve(std::span<SolverVel> vels);
    // One stabilization pass: every row without its bias, then solved.
    void stabilize(std::span<SolverVel> vels);
    // Every row's impulse into its joint at the edges `joints`, as the set's write-back does.
    void writeback_impulses(const JointConstraintsSet& set, std::span<Edge<ImpulseJoint>> joints) const;

private:
    template <bool REMOVE_BIAS>
    void sweep(std::span<SolverVel> vels);
    // The rows of a group, one joint at a time through the builders.
    void update_one_by_one(const JointGroupLanes& g, const JointRowParams& params, std::span<const SolverBody> bodies,
                           const JointConstraintsSet& set);
    // The rows of a group of joints that only lock axes, in lanes.
    void update_locks(const JointGroupLanes& g, const JointFramesLanes& f, const JointRowParams& params,
                      std::span<const SolverBody> bodies);

    LaneSchedule schedule_;
    std::vector<std::uint32_t> row_counts_;
    std::vector<JointGroupLanes> groups_;
    // By group; read only for the groups that only lock axes.
    std::vector<JointFramesLanes> frames_;
    std::vector<JointRowLanes> rows_;
    // By row; read only for the groups that do not only lock axes.
    std::vector<JointBoundsLanes> bounds_;
    // Where each lane of each row writes its impulse back; read once, by `writeback_impulses`.
    std::vector<std::array<WritebackTarget, LANES>> writeback_;
};

}  // namespace dravik2d
