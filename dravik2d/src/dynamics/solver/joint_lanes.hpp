#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dravik2d/src/data/edit_stamp.hpp"
#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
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
    LaneBodies body1;
    LaneBodies body2;
    // The joints' positions in list order.
    LaneIndices joint;
    // The group's rows: [first_row, first_row + row_count) of the row lanes.
    std::uint32_t first_row;
    std::uint32_t row_count;
    // Where the rows' bounds and write-back targets start, for groups that do not only lock.
    std::uint32_t first_bound;
    std::uint8_t lanes;
    // Joints that only lock axes (these, the same in every lane) rebuild their rows in lanes;
    // the others one joint at a time.
    bool locks_only;
    JointAxesMask locked;
};
static_assert(sizeof(JointGroupLanes) == 128, "a group fills two cache lines");

// One joint between two dynamic bodies of an island, in list order.
struct JointRef {
    const GenericJoint* joint;
    // The bodies' offsets within the island.
    std::uint32_t body1;
    std::uint32_t body2;
    // Its edge in the joint graph.
    std::uint32_t joint_id;
    JointRowPlan plan;

    // As a builder, for the joints rebuilt one at a time.
    JointTwoBodyConstraintBuilder builder() const {
        return {joint, joint->local_frame1, joint->local_frame2, plan, body1, body2, joint_id, 0};
    }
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
// the operations of the row-by-row sweep, so velocities and impulses keep their bits. The joints
// go straight from their edges into lanes, with no builder or row in the set; their impulses go
// straight back to the joints. Storage is kept from one island to the next.
class JointLanes {
public:
    // Schedules the joints at the edges `indices` (all between two dynamic bodies) over the
    // island's solver bodies and, when they number at least `min_joints` and fill enough lanes to
    // gain, builds them in lanes and returns true; false, with nothing built, otherwise or when a
    // joint has one body on both sides. `island_bodies`: the island's bodies, each at its offset
    // within the island. A stale body handle ("No element at index") or a body index beyond
    // `solver_bodies` is fatal. `joint_set`: the joint store of `joints` at its edit count; with
    // it, the lanes of the last build stand when they were built from the same joints, edges,
    // island bodies and bodies' masses (the build would write them again, bit for bit).
    bool build(std::span<const std::size_t> indices, std::span<Edge<ImpulseJoint>> joints, const RigidBodySet& bodies,
               std::span<const RigidBodyHandle> island_bodies, std::span<const SolverBody> solver_bodies,
               std::size_t min_joints, std::optional<EditStamp> joint_set = std::nullopt);
    // Every joint's rows from the solver bodies' current poses, as its builder's `update`.
    void update(const SubstepContext& substep, std::span<const SolverBody> bodies);
    void solve(std::span<SolverVel> vels);
    // `update` then `solve`, each group solved as soon as its rows are written (the rows read only
    // poses, which do not change in between).
    void update_and_solve(const SubstepContext& substep, std::span<const SolverBody> bodies,
                          std::span<SolverVel> vels);
    // One stabilization pass: every row without its bias, then solved.
    void stabilize(std::span<SolverVel> vels);
    // Every row's impulse into its joint at the edges `joints`, as the set's write-back does.
    void writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const;

private:
    // What a build reads of each island body besides its handle: its masses, as bits.
    struct BodyMasses {
        std::array<std::uint32_t, 3> bits;
        bool operator==(const BodyMasses&) const = default;
        static BodyMasses of(const SolverBody& b);
    };
    // What the last build read, when its lanes can stand.
    struct BuiltFrom {
        EditStamp joint_set;
        const Edge<ImpulseJoint>* edges;
        std::size_t edge_count;
        bool operator==(const BuiltFrom&) const = default;
    };
    // Whether the last build's lanes came from `from` and the same joints, over as many bodies.
    bool same_joints(const BuiltFrom& from, std::span<const std::size_t> indices, std::size_t island_bodies,
                     std::size_t solver_bodies) const;
    bool built_from(const BuiltFrom& from, std::span<const std::size_t> indices,
                    std::span<const RigidBodyHandle> island_bodies, std::span<const SolverBody> solver_bodies) const;
    // The last build's joints, bodies and masses with the bodies at other island positions (an
    // island search that started from another body): a schedule only tells bodies apart, so its
    // order and groups stand, and only the lanes' body positions are moved. False, with nothing
    // changed, when the island holds other bodies.
    bool moved_to(const BuiltFrom& from, std::span<const std::size_t> indices,
                  std::span<const RigidBodyHandle> island_bodies, std::span<const SolverBody> solver_bodies);

    template <bool REMOVE_BIAS>
    void sweep(std::span<SolverVel> vels);
    template <bool REMOVE_BIAS>
    void solve_group(const JointGroupLanes& g, std::span<SolverVel> vels);
    void update_group(std::size_t k, const SubstepContext& substep, std::span<const SolverBody> bodies);
    // The rows of group k, one joint at a time.
    void update_one_by_one(std::size_t k, const SubstepContext& substep, std::span<const SolverBody> bodies);
    // The rows of a group of joints that only lock axes, in lanes.
    void update_locks(const JointGroupLanes& g, const JointFramesLanes& f, const SubstepContext& substep,
                      std::span<const SolverBody> bodies);

    // By body slot, the position in the island of the body last seen there: a joint's bodies are
    // found by slot rather than in the body store, whose records lie far apart.
    std::vector<std::uint32_t> offset_of_slot_;
    LaneSchedule schedule_;
    // The joints in list order.
    std::vector<JointRef> joints_;
    std::vector<JointGroupLanes> groups_;
    // By group; read only for the groups that only lock axes.
    std::vector<JointFramesLanes> frames_;
    std::vector<JointRowLanes> rows_;
    // From each group's `first_bound`, only for the groups that do not only lock axes (a lock's
    // bounds are the widest, its impulse goes to its axis): the rows' bounds, and where each lane
    // of each row writes its impulse back (read once, by `writeback_impulses`).
    std::vector<JointBoundsLanes> bounds_;
    std::vector<std::array<WritebackTarget, LANES>> writeback_;
    // Set by a build whose lanes can stand, with the island bodies and masses it read.
    std::optional<BuiltFrom> built_from_;
    std::vector<RigidBodyHandle> built_bodies_;
    std::vector<BodyMasses> built_masses_;

    // The world validator compares the lanes `built_from_` names with a fresh build
    // (pipeline/kept_caches.hpp).
    friend struct KeptCacheCheck;
};

}  // namespace dravik2d
