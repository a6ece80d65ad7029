#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"

namespace dravik2d {

namespace {

// The surface velocities of groups whose rows keep their bias-free right-hand sides: not read.
struct KeptSurfaces {};

// Groups of neither point count, out of the loops, as for the warm start.
template <bool WITHOUT_BIAS, class Lanes, class Cfm, class Surface>
[[gnu::noinline, gnu::cold]] void solve_any(Lanes& c, std::span<SolverVel> vels, Cfm cfm, bool normal, bool friction,
                                            const Surface& surface) {
    solve_contact<0, WITHOUT_BIAS>(c, vels, cfm, normal, friction, surface);
}

// One group's solve in a sweep.
template <bool WITHOUT_BIAS, bool NORMAL, bool FRICTION, class Lanes, class Cfm, class Surface>
[[gnu::always_inline]] inline void solve_group(Lanes& c, std::span<SolverVel> vels, Cfm cfm, const Surface& surface) {
    if (c.point_count == 2) {
        solve_contact<2, WITHOUT_BIAS>(c, vels, cfm, NORMAL, FRICTION, surface);
    } else if (c.point_count == 1) {
        solve_contact<1, WITHOUT_BIAS>(c, vels, cfm, NORMAL, FRICTION, surface);
    } else {
        solve_any<WITHOUT_BIAS>(c, vels, cfm, NORMAL, FRICTION, surface);
    }
}

// One sweep, its kind of pass fixed at compile time: each group's solve is inlined into the loop
// without tests of the pass.
// `solved(c)` follows each group's solve.
template <bool WITHOUT_BIAS, bool NORMAL, bool FRICTION, class Lanes, class Cfm, class Solved, class Surfaces>
void sweep_lanes(std::span<Lanes> lanes, std::span<SolverVel> vels, Cfm cfm, Solved& solved, Surfaces surfaces) {
    for (Lanes& c : lanes) {
        if constexpr (WITHOUT_BIAS && FRICTION && !std::is_same_v<Surfaces, KeptSurfaces>) {
            // A test per group rather than per point: most groups have no surface velocity.
            if (const std::array<SimdVec2, 2>* v = surfaces.next()) {
                solve_group<WITHOUT_BIAS, NORMAL, FRICTION>(c, vels, cfm, KeptSurface{v});
            } else {
                solve_group<WITHOUT_BIAS, NORMAL, FRICTION>(c, vels, cfm, still_surface);
            }
        } else {
            // Not read.
            solve_group<WITHOUT_BIAS, NORMAL, FRICTION>(c, vels, cfm, still_surface);
        }
        solved(c);
    }
}

// Nothing after a group's solve.
struct NoFollowUp {
    template <class Lanes>
    void operator()(const Lanes&) const {}
};

// The surface velocities of the groups of `block` for the sweeps of records `Lanes`.
template <class Lanes, class Block>
auto surfaces_of(const Block& block) {
    using Tangent = decltype(std::declval<Lanes&>().elements[0].tangent_part);
    if constexpr (contact_solve_detail::keeps_rhs_without_bias<Tangent>) {
        return KeptSurfaces{};
    } else {
        return block.surfaces();
    }
}

template <class Lanes, class Surfaces, class Solved = NoFollowUp>
void solve_lanes(std::span<Lanes> lanes, std::span<SolverVel> vels, Pass pass, Real cfm_factor, Surfaces surfaces,
                 Solved&& solved = Solved{}) {
    const SimdReal cfm = SimdReal::splat(cfm_factor);
    switch (pass) {
        case Pass::normal: return sweep_lanes<false, true, false>(lanes, vels, cfm, solved, surfaces);
        case Pass::friction: return sweep_lanes<false, false, true>(lanes, vels, cfm, solved, surfaces);
        // Unsoftened.
        case Pass::stabilize: return sweep_lanes<true, true, false>(lanes, vels, UnitFactor{}, solved, surfaces);
        case Pass::bias_free_friction: return sweep_lanes<true, false, true>(lanes, vels, cfm, solved, surfaces);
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
        solve_lanes(run, vels, pass, cfm_factor, surfaces_of<Lanes>(block), [&](const Lanes& l) {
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
        solve_lanes(run, vels, pass, cfm_factor, surfaces_of<Lanes>(kind.points[block++]));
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
