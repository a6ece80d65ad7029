#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"

namespace dravik2d {

namespace {

// The tangent velocities of groups whose rows keep them in their bias-free right-hand sides.
using contact_solve_detail::TangentVelocityInRhs;

// Groups of neither point count, out of the loops, as for the warm start.
template <bool WITHOUT_BIAS, class Lanes, class Cfm, class TangentVelocity>
[[gnu::noinline, gnu::cold]] void solve_any(Lanes& c, std::span<SolverVel> vels, Cfm cfm, bool normal, bool friction,
                                            const TangentVelocity& tangent_velocity) {
    solve_contact<0, WITHOUT_BIAS>(c, vels, cfm, normal, friction, tangent_velocity);
}

// One group's solve in a sweep.
template <bool WITHOUT_BIAS, bool NORMAL, bool FRICTION, class Lanes, class Cfm, class TangentVelocity>
[[gnu::always_inline]] inline void solve_group(Lanes& c, std::span<SolverVel> vels, Cfm cfm,
                                               const TangentVelocity& tangent_velocity) {
    if (c.point_count == 2) {
        solve_contact<2, WITHOUT_BIAS>(c, vels, cfm, NORMAL, FRICTION, tangent_velocity);
    } else if (c.point_count == 1) {
        solve_contact<1, WITHOUT_BIAS>(c, vels, cfm, NORMAL, FRICTION, tangent_velocity);
    } else {
        solve_any<WITHOUT_BIAS>(c, vels, cfm, NORMAL, FRICTION, tangent_velocity);
    }
}

// One sweep, its kind of pass fixed at compile time: each group's solve is inlined into the loop
// without tests of the pass.
// `solved(c)` follows each group's solve.
template <bool WITHOUT_BIAS, bool NORMAL, bool FRICTION, class Lanes, class Cfm, class Solved, class TangentVelocities>
void sweep_lanes(std::span<Lanes> lanes, std::span<SolverVel> vels, Cfm cfm, Solved& solved,
                 TangentVelocities tangent_velocities) {
    for (Lanes& c : lanes) {
        if constexpr (WITHOUT_BIAS && FRICTION && !std::is_same_v<TangentVelocities, TangentVelocityInRhs>) {
            // A test per group rather than per point: most groups have no tangent velocity.
            if (const std::array<SimdVec2, 2>* v = tangent_velocities.next()) {
                solve_group<WITHOUT_BIAS, NORMAL, FRICTION>(c, vels, cfm, KeptTangentVelocity{v});
            } else {
                solve_group<WITHOUT_BIAS, NORMAL, FRICTION>(c, vels, cfm, zero_tangent_velocity);
            }
        } else {
            // Not read.
            solve_group<WITHOUT_BIAS, NORMAL, FRICTION>(c, vels, cfm, zero_tangent_velocity);
        }
        solved(c);
    }
}

// Nothing after a group's solve.
struct NoFollowUp {
    template <class Lanes>
    void operator()(const Lanes&) const {}
};

// The tangent velocities of the groups of `block` for the sweeps of records `Lanes`.
template <class Lanes, class Block>
auto tangent_velocities_of(const Block& block) {
    using Tangent = decltype(std::declval<Lanes&>().elements[0].tangent_part);
    if constexpr (contact_solve_detail::keeps_rhs_without_bias<Tangent>) {
        return TangentVelocityInRhs{};
    } else {
        return block.kept_tangent_velocities();
    }
}

template <class Lanes, class TangentVelocities, class Solved = NoFollowUp>
void solve_lanes(std::span<Lanes> lanes, std::span<SolverVel> vels, Pass pass, Real cfm_factor,
                 TangentVelocities tangent_velocities, Solved&& solved = Solved{}) {
    const SimdReal cfm = SimdReal::splat(cfm_factor);
    switch (pass) {
        case Pass::normal: return sweep_lanes<false, true, false>(lanes, vels, cfm, solved, tangent_velocities);
        case Pass::friction: return sweep_lanes<false, false, true>(lanes, vels, cfm, solved, tangent_velocities);
        // Unsoftened.
        case Pass::stabilize:
            return sweep_lanes<true, true, false>(lanes, vels, UnitFactor{}, solved, tangent_velocities);
        case Pass::bias_free_friction:
            return sweep_lanes<true, false, true>(lanes, vels, cfm, solved, tangent_velocities);
    }
}

// Each constraint's impulses from its lane into its manifold, group after group: the records,
// their points and their targets are read once, in the order they lie. Each tracked point is
// written once, and the constraints of one manifold, which share its bodies, keep their list
// order in the schedule.
// Inlined: the last sweep calls it for every group.
template <class Lanes>
[[gnu::always_inline]] inline void writeback_group(const Lanes& l, const GroupTargets& t,
                                                   const LanePointInfos* group_points) {
    for (int i = 0; i < static_cast<int>(l.lane_count); ++i) {
        const auto lane_i = static_cast<std::size_t>(i);
        for (std::size_t k = 0; k < l.point_count; ++k) {
            ContactWritebackTarget::writeback_contact(*t.manifolds[lane_i], l.contact_ids[lane_i][k],
                                                      lane(l.elements[k].normal_part.impulse, i),
                                                      lane(l.elements[k].tangent_part.impulse, i),
                                                      lane(group_points[k].accumulated_impulse, i),
                                                      lane(group_points[k].accumulated_tangent_impulse, i));
        }
    }
}

// The write-back of every group of the last build's of one kind (`ContactLanes::Records`).
template <std::size_t BLOCK, class Kind>
void writeback_lanes(const Kind& kind) {
    for (std::size_t g = 0; g < kind.count; ++g) {
        const auto& l = kind.lanes[g];
        writeback_group(l, kind.targets[g], kind.points[g / BLOCK].points.data() + l.first_point);
    }
}

}  // namespace

template <class Lanes>
void ContactLanes::solve_and_writeback(Records<Lanes>& kind, std::span<SolverVel> vels, Pass pass, Real cfm_factor) {
    // Each group's impulses go back as soon as it is solved, while its record is in cache.
    std::size_t first = 0;
    kind.lanes.for_each_run(kind.count, [&](auto run) {
        const PointBlock& block = kind.points[first / LANE_BLOCK];
        const LanePointInfos* block_points = block.points.data();
        const Lanes* start = run.data();
        const GroupTargets* run_targets = &kind.targets[first];
        solve_lanes(run, vels, pass, cfm_factor, tangent_velocities_of<Lanes>(block), [&](const Lanes& l) {
            const auto j = static_cast<std::size_t>(&l - start);
            writeback_group(l, run_targets[j], block_points + l.first_point);
        });
        first += run.size();
    });
}

template <class Lanes>
void ContactLanes::solve_kind(Records<Lanes>& kind, std::span<SolverVel> vels, Pass pass, Real cfm_factor,
                              bool writeback) {
    fill_unbuilt();
    if (writeback) {
        solve_and_writeback(kind, vels, pass, cfm_factor);
        kind.written = true;
        return;
    }
    std::size_t block = 0;
    kind.lanes.for_each_run(kind.count, [&](auto run) {
        solve_lanes(run, vels, pass, cfm_factor, tangent_velocities_of<Lanes>(kind.points[block++]));
    });
}

void ContactLanes::solve_two_body(std::span<SolverVel> vels, Pass pass, Real cfm_factor, bool writeback) {
    solve_kind(two_body_, vels, pass, cfm_factor, writeback);
}

void ContactLanes::solve_one_body(std::span<SolverVel> vels, Pass pass, Real cfm_factor, bool writeback) {
    solve_kind(one_body_, vels, pass, cfm_factor, writeback);
}

void ContactLanes::writeback_impulses() {
    fill_unbuilt();
    const auto writeback = [](auto& kind) {
        if (kind.written) return;
        writeback_lanes<LANE_BLOCK>(kind);
        kind.written = true;
    };
    writeback(two_body_);
    writeback(one_body_);
}

}  // namespace dravik2d
