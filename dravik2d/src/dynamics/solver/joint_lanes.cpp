#include "dravik2d/src/dynamics/solver/joint_lanes.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// At most a motor and a limit on each of the three axes.
constexpr std::size_t MAX_JOINT_ROWS = 6;
// Classes by row count, then one per set of locked axes for the joints that only lock.
constexpr std::uint32_t ROW_COUNT_CLASSES = MAX_JOINT_ROWS + 1;
constexpr std::uint32_t LOCKED_MASKS = 8;

// f(axis) for each locked axis in the order of their rows: angular, LinX, LinY.
template <class F>
void for_each_locked_axis(JointAxesMask locked, F&& f) {
    for (const std::uint8_t axis : {std::uint8_t{2}, std::uint8_t{0}, std::uint8_t{1}}) {
        if (locked.contains_axis(static_cast<JointAxis>(axis))) f(axis);
    }
}

bool locks_only(const JointRowPlan& plan) {
    return plan.limited.is_empty() && plan.motorized.is_empty() && plan.coupled.is_empty();
}

std::uint32_t joint_class(const JointRowPlan& plan) {
    if (locks_only(plan)) return ROW_COUNT_CLASSES + plan.locked.bits();
    return static_cast<std::uint32_t>(plan.row_count());
}

// The poses and centres of mass of the solver bodies at `index`, lane by lane: each is four
// adjacent numbers of the body, taken into lanes at once.
[[gnu::always_inline]] inline void gather_poses_and_coms(std::span<const SolverBody> bodies, const LaneBodies& index,
                                                         SimdIso2& pose, SimdVec2& com) {
    static_assert(offsetof(SolverBody, world_com) == offsetof(SolverBody, inv_mass) + sizeof(Vec2));
    std::array<const SolverBody*, LANES> b;
    for (int i = 0; i < LANES; ++i) b[i] = &lane_body(bodies, index, i);
    pose = load_poses({&b[0]->position, &b[1]->position, &b[2]->position, &b[3]->position});
    // (inv_mass, world_com) of each body.
    SimdReal inv_mass_x, inv_mass_y;
    transpose_four({reals_of(b[0]->inv_mass), reals_of(b[1]->inv_mass), reals_of(b[2]->inv_mass),
                    reals_of(b[3]->inv_mass)},
                   inv_mass_x, inv_mass_y, com.x, com.y);
}

// a * b, as `Iso2::operator*` does it in each lane.
SimdIso2 compose(const SimdIso2& a, const SimdIso2& b) {
    const SimdVec2 t = a.transform_point({b.tx, b.ty});
    return {a.cos * b.cos - a.sin * b.sin, a.sin * b.cos + a.cos * b.sin, t.x, t.y};
}

// The row's own metric product with s, as the one-joint finalization computes it.
SimdReal mass_product(const SimdVec2& m, const JointRowLanes& r, const JointRowLanes& s) {
    return m.x * r.lin_jac.x * s.lin_jac.x + m.y * r.lin_jac.y * s.lin_jac.y + r.ang_jac1 * s.ang_jac1 +
           r.ang_jac2 * s.ang_jac2;
}

}  // namespace

JointLanes::BodyMasses JointLanes::BodyMasses::of(const SolverBody& b) {
    return {std::bit_cast<std::uint32_t>(b.inv_mass.x), std::bit_cast<std::uint32_t>(b.inv_mass.y),
            std::bit_cast<std::uint32_t>(b.sqrt_inv_inertia)};
}

bool JointLanes::same_joints(const BuiltFrom& from, std::span<const std::size_t> indices, std::size_t island_bodies,
                             std::size_t solver_bodies) const {
    if (!built_from_ || !(*built_from_ == from) || indices.size() != joints_.size() ||
        island_bodies != built_bodies_.size() || solver_bodies != built_masses_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] != joints_[i].joint_id) return false;
    }
    return true;
}

bool JointLanes::built_from(const BuiltFrom& from, std::span<const std::size_t> indices,
                            std::span<const RigidBodyHandle> island_bodies,
                            std::span<const SolverBody> solver_bodies) const {
    if (!same_joints(from, indices, island_bodies.size(), solver_bodies.size())) return false;
    if (!std::equal(island_bodies.begin(), island_bodies.end(), built_bodies_.begin())) return false;
    for (std::size_t k = 0; k < solver_bodies.size(); ++k) {
        if (!(BodyMasses::of(solver_bodies[k]) == built_masses_[k])) return false;
    }
    return true;
}

bool JointLanes::moved_to(const BuiltFrom& from, std::span<const std::size_t> indices,
                          std::span<const RigidBodyHandle> island_bodies,
                          std::span<const SolverBody> solver_bodies) {
    if (solver_bodies.size() != island_bodies.size() ||
        !same_joints(from, indices, island_bodies.size(), solver_bodies.size())) {
        return false;
    }
    // Each body of the island was one of the last build's, with the same masses: as the handles
    // are distinct and as many, the new positions are a permutation of the old ones.
    for (std::size_t k = 0; k < island_bodies.size(); ++k) {
        const std::uint32_t slot = island_bodies[k].index.slot;
        if (slot >= offset_of_slot_.size()) return false;
        const std::uint32_t was = offset_of_slot_[slot];
        if (was >= built_bodies_.size() || !(built_bodies_[was] == island_bodies[k]) ||
            !(BodyMasses::of(solver_bodies[k]) == built_masses_[was])) {
            return false;
        }
    }
    for (JointRef& r : joints_) {
        r.body1 = static_cast<std::uint32_t>(built_bodies_[r.body1].index.slot);
        r.body2 = static_cast<std::uint32_t>(built_bodies_[r.body2].index.slot);
    }
    for (std::size_t k = 0; k < island_bodies.size(); ++k) {
        offset_of_slot_[island_bodies[k].index.slot] = static_cast<std::uint32_t>(k);
    }
    for (JointRef& r : joints_) {
        r.body1 = offset_of_slot_[r.body1];
        r.body2 = offset_of_slot_[r.body2];
    }
    for (JointGroupLanes& g : groups_) {
        for (int i = 0; i < LANES; ++i) {
            const JointRef& r = joints_[g.joint[static_cast<std::size_t>(i)]];
            g.body1.set(i, r.body1);
            g.body2.set(i, r.body2);
        }
    }
    built_bodies_.assign(island_bodies.begin(), island_bodies.end());
    for (std::size_t k = 0; k < solver_bodies.size(); ++k) built_masses_[k] = BodyMasses::of(solver_bodies[k]);
    return true;
}

bool JointLanes::build(std::span<const std::size_t> indices, std::span<Edge<ImpulseJoint>> joints,
                       const RigidBodySet& bodies, std::span<const RigidBodyHandle> island_bodies,
                       std::span<const SolverBody> solver_bodies, std::size_t min_joints,
                       std::optional<EditStamp> joint_set) {
    if (indices.empty() || indices.size() < min_joints) return false;
    std::optional<BuiltFrom> from;
    if (joint_set) from = BuiltFrom{*joint_set, joints.data(), joints.size()};
    if (from && built_from(*from, indices, island_bodies, solver_bodies)) return true;
    if (from && moved_to(*from, indices, island_bodies, solver_bodies)) return true;
    built_from_.reset();
    // A body found in the store rather than among the island's: its offset is not kept with them.
    bool offset_from_store = false;
    for (std::size_t k = 0; k < island_bodies.size(); ++k) {
        const std::uint32_t slot = island_bodies[k].index.slot;
        if (slot >= offset_of_slot_.size()) resize_growing(offset_of_slot_, std::size_t{slot} + 1);
        offset_of_slot_[slot] = static_cast<std::uint32_t>(k);
    }
    joints_.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::size_t edge = indices[i];
        const ImpulseJoint& joint = vistel2d::checked_at(joints, edge).weight;
        // A body of the island is its island offset's handle; any other goes to the store.
        const auto offset = [&](RigidBodyHandle h) {
            const std::uint32_t slot = h.index.slot;
            if (slot < offset_of_slot_.size()) {
                const std::uint32_t k = offset_of_slot_[slot];
                if (k < island_bodies.size() && island_bodies[k] == h) return k;
            }
            offset_from_store = true;
            return static_cast<std::uint32_t>(bodies.index(h).island.island_offset);
        };
        joints_[i] = {&joint.data, offset(joint.body1), offset(joint.body2), static_cast<std::uint32_t>(edge),
                      JointRowPlan::of(joint.data)};
        // The row-by-row form lets body 2's write win on such a joint; lanes would not.
        if (joints_[i].body1 == joints_[i].body2) return false;
    }
    schedule_.build(
        joints_.size(), solver_bodies.size(), ROW_COUNT_CLASSES + LOCKED_MASKS,
        [&](std::size_t i) { return std::pair{joints_[i].body1, joints_[i].body2}; },
        [&](std::size_t i) { return joint_class(joints_[i].plan); });
    const std::span<const std::uint32_t> order = schedule_.order();
    const std::span<const LaneSchedule::Group> groups = schedule_.groups();
    // Lanes pay from two joints a group on; joints that chain their bodies (a rope) do not.
    if (joints_.size() < 2 * groups.size()) return false;

    groups_.resize(groups.size());
    frames_.resize(groups.size());
    std::uint32_t rows = 0;
    std::uint32_t bounded = 0;
    // The joints and bodies of a group lie anywhere in memory: those of a later group are fetched
    // while this one is filled.
    constexpr std::size_t AHEAD = 4;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g + AHEAD < groups.size()) {
            const LaneSchedule::Group& ahead = groups[g + AHEAD];
            for (std::uint32_t i = 0; i < ahead.count; ++i) {
                const JointRef& r = joints_[order[ahead.first + i]];
                __builtin_prefetch(r.joint);
                __builtin_prefetch(&solver_bodies[r.body1]);
                __builtin_prefetch(&solver_bodies[r.body2]);
            }
        }
        JointGroupLanes& l = groups_[g];
        JointFramesLanes& f = frames_[g];
        std::array<const Iso2*, LANES> frame1;
        std::array<const Iso2*, LANES> frame2;
        for (int i = 0; i < LANES; ++i) {
            const std::uint32_t at = groups[g].source_of_lane(i);
            const JointRef& r = joints_[order[groups[g].first + at]];
            l.body1.set(i, r.body1);
            l.body2.set(i, r.body2);
            l.joint[i] = order[groups[g].first + at];
            const Vec2 im1 = solver_bodies[r.body1].inv_mass;
            const Vec2 im2 = solver_bodies[r.body2].inv_mass;
            lane(l.im1.x, i) = im1.x;
            lane(l.im1.y, i) = im1.y;
            lane(l.im2.x, i) = im2.x;
            lane(l.im2.y, i) = im2.y;
            lane(f.sqrt_ii1, i) = solver_bodies[r.body1].sqrt_inv_inertia;
            lane(f.sqrt_ii2, i) = solver_bodies[r.body2].sqrt_inv_inertia;
            frame1[i] = &r.joint->local_frame1;
            frame2[i] = &r.joint->local_frame2;
        }
        f.local_frame1 = load_poses(frame1);
        f.local_frame2 = load_poses(frame2);
        const JointRowPlan& plan = joints_[order[groups[g].first]].plan;
        l.first_row = rows;
        l.row_count = static_cast<std::uint32_t>(plan.row_count());
        l.lanes = static_cast<std::uint8_t>(groups[g].count);
        l.locks_only = locks_only(plan);
        l.locked = plan.locked;
        l.first_bound = bounded;
        rows += l.row_count;
        if (!l.locks_only) bounded += l.row_count;
    }
    rows_.resize(rows);
    bounds_.resize(bounded);
    writeback_.resize(bounded);
    if (from && !offset_from_store) {
        built_from_ = from;
        built_bodies_.assign(island_bodies.begin(), island_bodies.end());
        built_masses_.resize(solver_bodies.size());
        for (std::size_t k = 0; k < solver_bodies.size(); ++k) built_masses_[k] = BodyMasses::of(solver_bodies[k]);
    }
    return true;
}

void JointLanes::update(const SubstepContext& substep, std::span<const SolverBody> bodies) {
    for (std::size_t k = 0; k < groups_.size(); ++k) update_group(k, substep, bodies);
}

namespace {

// The operations of `JointTwoBodyConstraintHelper::new_`, the lock rows, `fill_row` and the
// finalization of the lock block, in each lane, for the locked axes MASK: the rows are built in
// registers, in the order the one-joint rebuild writes them, and stored once.
template <std::uint8_t MASK>
void update_locks_of(const JointGroupLanes& g, const JointFramesLanes& f, const SubstepContext& substep,
                     std::span<const SolverBody> bodies, JointRowLanes* out) {
    constexpr JointAxesMask locked = JointAxesMask::from_bits_retain(MASK);
    SimdIso2 pose1;
    SimdIso2 pose2;
    SimdVec2 com1;
    SimdVec2 com2;
    gather_poses_and_coms(bodies, g.body1, pose1, com1);
    gather_poses_and_coms(bodies, g.body2, pose2, com2);
    const SimdIso2 frame1 = compose(pose1, f.local_frame1);
    const SimdIso2 frame2 = compose(pose2, f.local_frame2);
    const SimdVec2 anchor1{frame1.tx, frame1.ty};
    const SimdVec2 anchor2{frame2.tx, frame2.ty};
    const std::array<SimdVec2, 2> basis{SimdVec2{frame1.cos, frame1.sin}, SimdVec2{-frame1.sin, frame1.cos}};
    const SimdVec2 lin_err = anchor2 - anchor1;
    SimdVec2 p1 = anchor2;
    for (std::size_t i = 0; i < 2; ++i) {
        if (locked.contains_axis(static_cast<JointAxis>(i))) p1 -= basis[i] * lin_err.dot(basis[i]);
    }
    const SimdReal ang_err_s = frame1.cos * frame2.sin - frame1.sin * frame2.cos;

    const SimdReal erp_inv_dt = SimdReal::splat(substep.joints.erp_inv_dt);
    const SimdReal cfm_coeff = SimdReal::splat(substep.joints.cfm_coeff);
    const SimdReal zero = SimdReal::zero();
    constexpr std::size_t n = std::popcount(MASK);
    std::array<JointRowLanes, n> rows;
    std::size_t next = 0;
    const auto emit = [&](SimdVec2 lin_jac, SimdReal lever1, SimdReal lever2, SimdReal rhs) {
        JointRowLanes& r = rows[next++];
        r.lin_jac = lin_jac;
        r.ang_jac1 = lever1 * f.sqrt_ii1;
        r.ang_jac2 = lever2 * f.sqrt_ii2;
        r.impulse = zero;
        r.inv_lhs = zero;
        r.rhs = rhs;
        r.cfm_gain = zero;
        r.rhs_without_bias = zero;
    };
    for_each_locked_axis(locked, [&](std::uint8_t axis) {
        if (axis == 2) {
            const SimdReal one = SimdReal::splat(1.0f);
            emit({zero, zero}, one, one, erp_inv_dt * ang_err_s);
            return;
        }
        emit(basis[axis], (p1 - com1).perp(basis[axis]), (anchor2 - com2).perp(basis[axis]),
             erp_inv_dt * lin_err.dot(basis[axis]));
    });

    // Every lock is unbounded: each row but the last is taken out of the rows after it.
    const SimdVec2 m = g.im1 + g.im2;
    std::array<SimdReal, n> dot_before;
    for (std::size_t i = 0; i < n; ++i) dot_before[i] = mass_product(m, rows[i], rows[i]);
    for (std::size_t i = 0; i < n; ++i) {
        JointRowLanes& r = rows[i];
        const SimdReal dot = mass_product(m, r, r);
        r.cfm_gain = r.cfm_gain + cfm_coeff * dot;
        // Rows that locked axes starve are inert and project nothing, as in the one-joint rebuild.
        const SimdBool starved = starved_by_locks(g.im1, g.im2, r.lin_jac, dot, dot_before[i]);
        r.inv_lhs = SimdReal::select(starved, zero, simd_inv(dot + r.cfm_gain));
        if (i + 1 == n) continue;
        const SimdReal inv_dot = SimdReal::select(starved, zero, simd_inv(dot));
        for (std::size_t j = i + 1; j < n; ++j) {
            JointRowLanes& s = rows[j];
            const SimdReal c = mass_product(m, r, s) * inv_dot;
            s.lin_jac -= r.lin_jac * c;
            s.ang_jac1 -= r.ang_jac1 * c;
            s.ang_jac2 -= r.ang_jac2 * c;
            s.rhs -= r.rhs * c;
            s.rhs_without_bias -= r.rhs_without_bias * c;
        }
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = rows[i];
}

}  // namespace

[[gnu::always_inline]] inline void JointLanes::update_locks(const JointGroupLanes& g, const JointFramesLanes& f,
                                                            const SubstepContext& substep,
                                                            std::span<const SolverBody> bodies) {
    JointRowLanes* rows = rows_.data() + g.first_row;
    switch (g.locked.bits() & 7u) {
        case 1: return update_locks_of<1>(g, f, substep, bodies, rows);
        case 2: return update_locks_of<2>(g, f, substep, bodies, rows);
        case 3: return update_locks_of<3>(g, f, substep, bodies, rows);
        case 4: return update_locks_of<4>(g, f, substep, bodies, rows);
        case 5: return update_locks_of<5>(g, f, substep, bodies, rows);
        case 6: return update_locks_of<6>(g, f, substep, bodies, rows);
        case 7: return update_locks_of<7>(g, f, substep, bodies, rows);
        default: return;
    }
}

void JointLanes::update_one_by_one(std::size_t k, const SubstepContext& substep, std::span<const SolverBody> bodies) {
    const JointGroupLanes& g = groups_[k];
    const std::span<const std::uint32_t> order = schedule_.order();
    const LaneSchedule::Group& group = schedule_.groups()[k];
    std::array<JointTwoBodyConstraint, MAX_JOINT_ROWS> one;
    for (int i = 0; i < LANES; ++i) {
        // Unused lanes repeat the last joint's rows, still in `one`.
        if (i < g.lanes) {
            const std::size_t n = joints_[order[group.first + i]].builder().update_into(substep, bodies, one);
            VISTEL2D_DEBUG_ASSERT(n == g.row_count, "A joint wrote other rows than its plan counts.");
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
            lane(bounds_[g.first_bound + r].lower, i) = c.impulse_bounds[0];
            lane(bounds_[g.first_bound + r].upper, i) = c.impulse_bounds[1];
            lane(l.rhs_without_bias, i) = c.rhs_without_bias;
            writeback_[g.first_bound + r][i] = c.writeback;
        }
    }
}

namespace {

// The rows of group g from `rows` (bounds from `bounds`). LOCKS: a group that only locks axes, N
// rows of them, the widest bounds; else N = 0 and the group's own row count.
template <bool REMOVE_BIAS, bool LOCKS, std::size_t N>
[[gnu::always_inline]] inline void solve_group_rows(const JointGroupLanes& g, JointRowLanes* rows,
                                                    const JointBoundsLanes* bounds, std::span<SolverVel> vels) {
    const JointBoundsLanes widest{SimdReal::splat(-vistel2d::REAL_MAX), SimdReal::splat(vistel2d::REAL_MAX)};
    SolverVelLanes u1 = gather_vels(vels, g.body1);
    SolverVelLanes u2 = gather_vels(vels, g.body2);
    const std::size_t n = LOCKS ? N : g.row_count;
    for (std::size_t r = 0; r < n; ++r) {
        JointRowLanes& l = rows[r];
        const JointBoundsLanes& b = LOCKS ? widest : bounds[r];
        // Without the bias: until the next update rewrites them, the rows are only read again
        // by later stabilization passes, which take the same right-hand side.
        solve_joint_row<SimdReal>(l.lin_jac, g.im1, g.im2, l.ang_jac1, l.ang_jac2, l.inv_lhs,
                                  REMOVE_BIAS ? l.rhs_without_bias : l.rhs, l.cfm_gain, b.lower, b.upper, l.impulse,
                                  u1, u2);
    }
    // Groups that only lock have their unused lanes repeat lane 0 (bodies, frames, rows): storing
    // them stores lane 0's bits again.
    const int stored = LOCKS ? LANES : g.lanes;
    scatter_vels(vels, g.body1, stored, u1);
    scatter_vels(vels, g.body2, stored, u2);
}

}  // namespace

template <bool REMOVE_BIAS>
[[gnu::always_inline]] inline void JointLanes::solve_group(const JointGroupLanes& g, std::span<SolverVel> vels) {
    JointRowLanes* rows = rows_.data() + g.first_row;
    if (g.locks_only) {
        // No bounds of their own (the widest), and a row per locked axis: at most three.
        switch (g.row_count) {
            case 0: return solve_group_rows<REMOVE_BIAS, true, 0>(g, rows, nullptr, vels);
            case 1: return solve_group_rows<REMOVE_BIAS, true, 1>(g, rows, nullptr, vels);
            case 2: return solve_group_rows<REMOVE_BIAS, true, 2>(g, rows, nullptr, vels);
            default: return solve_group_rows<REMOVE_BIAS, true, 3>(g, rows, nullptr, vels);
        }
    }
    solve_group_rows<REMOVE_BIAS, false, 0>(g, rows, bounds_.data() + g.first_bound, vels);
}

template <bool REMOVE_BIAS>
void JointLanes::sweep(std::span<SolverVel> vels) {
    for (const JointGroupLanes& g : groups_) solve_group<REMOVE_BIAS>(g, vels);
}

[[gnu::always_inline]] inline void JointLanes::update_group(std::size_t k, const SubstepContext& substep,
                                                            std::span<const SolverBody> bodies) {
    if (groups_[k].locks_only) {
        update_locks(groups_[k], frames_[k], substep, bodies);
    } else {
        update_one_by_one(k, substep, bodies);
    }
}

void JointLanes::solve(std::span<SolverVel> vels) { sweep<false>(vels); }

void JointLanes::update_and_solve(const SubstepContext& substep, std::span<const SolverBody> bodies,
                                  std::span<SolverVel> vels) {
    for (std::size_t k = 0; k < groups_.size(); ++k) {
        update_group(k, substep, bodies);
        solve_group<false>(groups_[k], vels);
    }
}

void JointLanes::stabilize(std::span<SolverVel> vels) { sweep<true>(vels); }

void JointLanes::writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const {
    for (const JointGroupLanes& g : groups_) {
        for (int i = 0; i < g.lanes; ++i) {
            ImpulseJoint& joint = vistel2d::checked_at(joints, joints_[g.joint[i]].joint_id).weight;
            if (g.locks_only) {
                // A lock's impulse goes to its axis, in the rows' order of axes.
                std::uint32_t r = g.first_row;
                for_each_locked_axis(g.locked, [&](std::uint8_t axis) {
                    joint.impulses[axis] = lane(rows_[r++].impulse, i);
                });
                continue;
            }
            for (std::size_t r = 0; r < g.row_count; ++r) {
                writeback_[g.first_bound + r][i].write(joint, lane(rows_[g.first_row + r].impulse, i));
            }
        }
    }
}

}  // namespace dravik2d
