#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_body.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_constraint_lanes.hpp"
#include "dravik2d/src/dynamics/solver/contact_lane_lists.hpp"
#include "dravik2d/src/dynamics/solver/pass_plan.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "dravik2d/src/utils/block_list.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "dravik2d/src/utils/line_aligned.hpp"

namespace dravik2d {

// Where the impulses of a group's lanes go back: each lane's manifold, set as the group is built,
// so that the write-back walks them in group order (the tracked points are in the record). Two
// groups a line, none across two.
struct alignas(32) GroupTargets {
    std::array<ContactManifold*, LANES> manifolds;
};

// The tangent velocity of a group whose lanes have none: a product with it gives the bits of the
// zeros it would have read.
inline SimdVec2 zero_tangent_velocity(std::size_t) { return {SimdReal::splat(0.0f), SimdReal::splat(0.0f)}; }

// A group's tangent velocity from its kept pair.
struct KeptTangentVelocity {
    const std::array<SimdVec2, 2>* velocities;
    SimdVec2 operator()(std::size_t k) const { return (*velocities)[k]; }
};

// An island's plain two-body and one-body contact constraints, each list solved four constraints
// at a time in the order of its `LaneSchedule`: every body sees the updates of its constraints in
// list order, and every lane does the operations of the one-constraint code, so the velocities
// and impulses are those of the list-order sweep, bit for bit. The constraints are built straight
// into their lanes; the set holds none of these kinds meanwhile. Storage is kept from one island
// to the next.
class ContactLanes {
public:
    // Lists and schedules the plain constraints of the manifolds at `two_body` and `one_body` as
    // `ContactLaneLists::build` does; when they go to lanes, the records are built from the bodies
    // as the solve starts and the result is true; else false, with nothing built.
    bool build(std::span<const std::size_t> two_body, std::span<const std::size_t> one_body,
               const LaneBuildInputs& in);
    // The same, the manifolds at `indices` sorted on the way (`ContactLaneLists::sort_and_build`).
    bool sort_and_build(std::span<const std::size_t> indices, std::vector<std::size_t>& out_two_body,
                        std::vector<std::size_t>& out_one_body, const LaneBuildInputs& in);
    // The substep update of every constraint of one kind, as its builder's `update`.
    void update_two_body(const SubstepContext& substep, std::span<const SolverBody> bodies);
    void update_one_body(const SubstepContext& substep, std::span<const SolverBody> bodies);
    // The update and the warm start of one kind, each constraint warm-started as soon as it is
    // updated (the updates read only poses, which do not change in between). The first pass that
    // reads the records after a `build` builds them, each group just before its update.
    void update_and_warmstart_two_body(const SubstepContext& substep, std::span<const SolverBody> bodies,
                                       std::span<SolverVel> vels);
    void update_and_warmstart_one_body(const SubstepContext& substep, std::span<const SolverBody> bodies,
                                       std::span<SolverVel> vels);
    // One pass over the rows of one kind; `cfm_factor` is the softness of the normal pass. With
    // `writeback`, the last pass of the solve: each group is written back as `writeback_impulses`
    // does, as soon as it is solved.
    void solve_two_body(std::span<SolverVel> vels, Pass pass, Real cfm_factor, bool writeback = false);
    void solve_one_body(std::span<SolverVel> vels, Pass pass, Real cfm_factor, bool writeback = false);

    // The write-back of every constraint of the last `build` straight into its manifold, group
    // after group, for the kinds that no pass wrote back yet.
    void writeback_impulses();

    // The lists and the schedules each island keeps.
    const ContactLaneLists& lists() const { return lists_; }

private:
    // The records wait for their first pass: building a group right before its first update and
    // warm start writes its lines once, where a separate build would write them all, and the
    // first update read them back after they left the cache. `bodies` and `gathered` are those
    // given to `build`, which stay until the island is solved.
    struct Unbuilt {
        const RigidBodySet* bodies = nullptr;
        const ContactBodies* gathered = nullptr;
        bool two_body = false;
        bool one_body = false;
    };
    // Builds the records of one kind, calling built(g, record, points, tangent velocities or
    // null) after each group.
    template <bool ONE_BODY, class Built>
    void fill_kind(Built&& built);
    // Builds the kinds still waiting.
    void fill_unbuilt();
    // Calls f(index, record, points, tangent velocities or null) on every group of one kind,
    // building the records on the way when they wait for their first pass.
    template <bool ONE_BODY, class F>
    void each_group(F&& f);

    // Records a block: a block of the largest records fills a small heap block.
    static constexpr std::size_t LANE_BLOCK = entries_per_small_block<TwoBodyConstraintLanes>;

    // Calls f(first, n) for each run [first, first + n) of the first `count` records that sits in
    // one block of every list: loops walk a run by pointer instead of finding each record's block.
    template <class F>
    static void for_each_block(std::size_t count, F&& f) {
        for (std::size_t first = 0; first < count; first += LANE_BLOCK) f(first, std::min(LANE_BLOCK, count - first));
    }

    // The points of a block of lane records (only the substep updates and the write-back read
    // them): a group's points from its `first_point` on, as many as it has. A point's tangent
    // velocity is kept only for the groups where some lane has one (bits of `moving`, the group's
    // place in the block), in group order: the others' updates read a zero instead.
    // Line-aligned: a point is two lines, and the write-back reads only its second.
    struct PointBlock {
        std::vector<LanePointInfos, LineAlignedAllocator<LanePointInfos>> points;
        std::uint64_t moving = 0;
        std::vector<std::array<SimdVec2, 2>> tangent_velocities;

        // The kept tangent velocities, walked with the block's groups in order.
        class KeptTangentVelocities {
        public:
            KeptTangentVelocities(std::uint64_t moving, const std::array<SimdVec2, 2>* velocities)
                : moving_(moving), velocities_(velocities) {}

            // The next group's, or null for a group that keeps none.
            const std::array<SimdVec2, 2>* next() {
                const bool has = (moving_ & 1) != 0;
                moving_ >>= 1;
                return has ? velocities_++ : nullptr;
            }

        private:
            std::uint64_t moving_;
            const std::array<SimdVec2, 2>* velocities_;
        };
        KeptTangentVelocities kept_tangent_velocities() const { return {moving, tangent_velocities.data()}; }
    };
    using PointBlocks = std::vector<PointBlock>;
    static_assert(LANE_BLOCK == 64, "a bit a group in `PointBlock::moving`");

    // The records of one kind, with their points and write-back targets. Those of the last
    // `build` are the first `count`; those after are left over from larger islands, kept so that
    // the lists never shrink and grow again.
    template <class Lanes>
    struct Records {
        BlockList<Lanes, LANE_BLOCK> lanes;
        PointBlocks points;
        BlockList<GroupTargets, LANE_BLOCK> targets;
        std::size_t count = 0;
        // Whether a pass wrote them back since the last `build`.
        bool written = false;
    };
    template <bool ONE_BODY>
    auto& records() {
        if constexpr (ONE_BODY) {
            return one_body_;
        } else {
            return two_body_;
        }
    }

    // `tangent_velocities`: the group's, or null when every lane's is zero.
    static void update_two_body_group(TwoBodyConstraintLanes& l, LanePointInfos* points,
                                      const std::array<SimdVec2, 2>* tangent_velocities,
                                      const SubstepContext& substep, std::span<const SolverBody> bodies);
    static void update_one_body_group(OneBodyConstraintLanes& l, LanePointInfos* points,
                                      const std::array<SimdVec2, 2>* tangent_velocities,
                                      const std::array<CarriedBody, LANES>& others, const SubstepContext& substep,
                                      std::span<const SolverBody> bodies);
    // Calls f(i, record, points, tangent velocities or null) for each record i of the last
    // build's of one kind, in order, block by block.
    template <class Lanes, class F>
    static void for_each_group(Records<Lanes>& kind, F&& f) {
        for_each_block(kind.count, [&](std::size_t first, std::size_t n) {
            Lanes* l = &kind.lanes[first];
            PointBlock& block = kind.points[first / LANE_BLOCK];
            LanePointInfos* p = block.points.data();
            PointBlock::KeptTangentVelocities kept = block.kept_tangent_velocities();
            for (std::size_t j = 0; j < n; ++j) f(first + j, l[j], p + l[j].first_point, kept.next());
        });
    }

    // One pass over the rows of one kind; with `writeback`, each group written back as soon as it
    // is solved.
    template <class Lanes>
    void solve_kind(Records<Lanes>& kind, std::span<SolverVel> vels, Pass pass, Real cfm_factor, bool writeback);
    template <class Lanes>
    [[gnu::noinline]] static void solve_and_writeback(Records<Lanes>& kind, std::span<SolverVel> vels, Pass pass,
                                                      Real cfm_factor);

    // The lists' last build for the records, which the first pass that reads them builds.
    void take_scheduled(const RigidBodySet& bodies, const ContactBodies& gathered);

    ContactLaneLists lists_;
    Records<TwoBodyConstraintLanes> two_body_;
    Records<OneBodyConstraintLanes> one_body_;
    // By one-body group: the bodies that move on their own.
    BlockList<std::array<CarriedBody, LANES>, LANE_BLOCK> one_body_others_;
    Unbuilt unbuilt_;
};

}  // namespace dravik2d
