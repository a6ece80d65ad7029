/*
 * Builds and runs the SIMD lane records of an island's plain contact constraints. `build` or
 * `sort_and_build` has `ContactLaneLists` list and schedule the constraints, then `take_scheduled`
 * only marks both kinds unbuilt. The first pass to read a kind fills its records with `fill`, and
 * through `each_group` it updates or warm starts each group right after it is built, while the
 * group is still in cache. Later passes walk the records already built. `fill_unbuilt` fills with
 * a no-op callback before the solve and write-back passes, which read records without
 * `each_group`.
 */
#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstddef>
#include <type_traits>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// The solver contact's numbers that lead `ContactPointInputs`, in the same order.
constexpr std::size_t CONTACT_HEAD = 8;
// Fixes the byte offsets of the leading fields of `SolverContact`. The point transpose reads the
// first CONTACT_HEAD reals of a solver contact as if they were a `ContactPointInputs`.
static_assert(offsetof(SolverContact, point) == 0 && offsetof(SolverContact, tangent_velocity) == 8 &&
              offsetof(SolverContact, dist) == 16 && offsetof(SolverContact, friction) == 20 &&
              offsetof(SolverContact, restitution) == 24 && offsetof(SolverContact, warmstart_impulse) == 28);
// The same offsets in `ContactPointInputsOf<Real>`. Both structs must change together, or the
// transposed points land in the wrong fields.
static_assert(offsetof(ContactPointInputsOf<Real>, point) == 0 && offsetof(ContactPointInputsOf<Real>, tangent_velocity) == 8 &&
              offsetof(ContactPointInputsOf<Real>, dist) == 16 && offsetof(ContactPointInputsOf<Real>, friction) == 20 &&
              offsetof(ContactPointInputsOf<Real>, restitution) == 24 &&
              offsetof(ContactPointInputsOf<Real>, warmstart_impulse) == 28);
// `transpose_into<12>` reads a body's inputs as 12 consecutive reals, so the struct must be
// exactly that size with no reordering.
static_assert(sizeof(ContactBodyInputs) == 12 * sizeof(Real) && std::is_standard_layout_v<ContactBodyInputs>);

// Lane i of `targets` and of the record `l` := the write-back target of constraint `r` over the
// solver contacts `chunk`.
template <class Lanes>
void set_target(GroupTargets& targets, Lanes& l, int i, const ContactRef& r, std::span<const SolverContact> chunk) {
    const auto lane_i = static_cast<std::size_t>(i);
    targets.manifolds[lane_i] = r.manifold;
    // Records which solver contacts of the manifold this lane's impulses go back to. Lanes that
    // repeat another lane never get a target.
    l.contact_ids[lane_i] = ContactWritebackTarget::ids_of(chunk);
}

// The inputs of a group of two-body constraints (as `two_body_inputs` gives each), taken into
// lanes straight from the gathered bodies and the solver contacts. Also sets the lanes' bodies and
// write-back targets. Inlined: called once per group, it would pass `in` through memory.
[[gnu::always_inline]] inline void two_body_group_inputs(const LaneSchedule::Group& group, std::span<const std::uint32_t> order,
                           std::span<const ContactRef> refs, const RigidBodySet& bodies,
                           const ContactBodies& gathered, std::size_t point_count,
                           std::array<ContactBody, 2 * LANES>& spares, TwoBodyConstraintLanes& l,
                           GroupTargets& targets, ContactInputsOf<SimdReal>& in) {
    std::array<const Real*, LANES> body1;
    std::array<const Real*, LANES> body2;
    // Per point index, one pointer per lane to that lane's solver contact, transposed after the
    // loop.
    std::array<std::array<const Real*, LANES>, 2> points;
    for (int i = 0; i < LANES; ++i) {
        // The group's lanes map through `order` to constraints in `refs`. `source_of_lane(i)`
        // differs from i only for unused lanes.
        const std::uint32_t index = order[group.first + group.source_of_lane(i)];
        const ContactRef& r = refs[index];
        // Set for every lane, including repeated ones, so a repeated lane gathers the same bodies
        // as the constraint it copies.
        l.body_index1.set(i, r.body1);
        l.body_index2.set(i, r.body2);
        // A lane that repeats another copies lane 0's pointers and scalar inputs instead of
        // reading the manifold again. It sets no write-back target.
        if (group.source_of_lane(i) != static_cast<std::uint32_t>(i)) {
            // Lane 0 again.
            body1[i] = body1[0];
            body2[i] = body2[0];
            lane(in.direction.x, i) = lane(in.direction.x, 0);
            lane(in.direction.y, i) = lane(in.direction.y, 0);
            for (std::size_t k = 0; k < point_count; ++k) {
                points[k][i] = points[k][0];
                lane(in.points[k].warmstart_tangent_impulse, i) = lane(in.points[k].warmstart_tangent_impulse, 0);
                lane(in.points[k].gate, i) = lane(in.points[k].gate, 0);
            }
            continue;
        }
        const ContactManifoldData& m = r.manifold->data;
        const SolverContact* chunk = m.solver_contacts.data() + r.first;
        set_target(targets, l, i, r, std::span(chunk, r.point_count));
        // Each lane has its own two spares because a returned pointer may point into the spare,
        // and it is read only at the transposes below.
        body1[i] = reals_of(gathered.get_at(r.body1, *m.rigid_body1, bodies, spares[2 * i]).inputs);
        body2[i] = reals_of(gathered.get_at(r.body2, *m.rigid_body2, bodies, spares[2 * i + 1]).inputs);
        // The lane direction is the negated manifold normal.
        const Vec2 d = -m.normal;
        lane(in.direction.x, i) = d.x;
        lane(in.direction.y, i) = d.y;
        for (std::size_t k = 0; k < point_count; ++k) {
            points[k][i] = reals_of(chunk[k]);
            lane(in.points[k].warmstart_tangent_impulse, i) = chunk[k].warmstart_tangent_impulse;
            lane(in.points[k].gate, i) = restitution_gate(chunk[k]);
        }
    }
    // Both set to 1 in every lane of a two-body group.
    in.sigma = SimdReal::splat(1.0f);
    in.has_body1 = SimdReal::splat(1.0f);
    transpose_into<12>(lanes_of(in.body1), body1);
    transpose_into<12>(lanes_of(in.body2), body2);
    // Only `point_count` points are transposed. Entries of `points` beyond it are never read.
    for (std::size_t k = 0; k < point_count; ++k) transpose_into<CONTACT_HEAD>(lanes_of(in.points[k]), points[k]);
}

// Whether every lane of both components is +0: the value that a group kept without its tangent
// velocities reads from a register instead, the same bits.
bool all_zero_bits(const SimdVec2& v) {
    static_assert(sizeof(SimdVec2) == 4 * sizeof(std::uint64_t));
    std::array<std::uint64_t, 4> bits;
    // Compares bits, not values. A lane holding -0 counts as moving, so only an exact zero pattern
    // is treated as no tangent velocity.
    std::memcpy(bits.data(), &v, sizeof(v));
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
}

// Builds each group of the schedule in its lane record and point record, the constraints' inputs
// gathered four at a time; unused lanes repeat the group's first constraint. ONE_BODY: the bodies
// that move on their own go to `others`. Sets each group's write-back targets. The lists only
// grow. Calls built(g, record, points, tangent velocities or null) as each group g is done, while
// its lines are in cache.
template <bool ONE_BODY, class Lanes, std::size_t BLOCK, class PointBlock, class Built>
void fill(std::span<const std::uint32_t> order, std::span<const LaneSchedule::Group> groups,
          std::span<const ContactRef> refs, const RigidBodySet& bodies, const ContactBodies& gathered,
          BlockList<Lanes, BLOCK>& lanes, std::vector<PointBlock>& points, BlockList<GroupTargets, BLOCK>& targets,
          BlockList<std::array<CarriedBody, LANES>, BLOCK>& others, Built&& built) {
    // The old contents are discarded. Every group's record and targets are rewritten below.
    lanes.resize_discarding(groups.size());
    targets.resize_discarding(groups.size());
    // Rounds up: for example, 40 groups with a BLOCK of 16 give 3 point blocks, and the last one
    // holds 8 groups.
    const std::size_t point_blocks = (groups.size() + BLOCK - 1) / BLOCK;
    // Point blocks only grow, so blocks beyond this build keep their storage for later builds.
    if (points.size() < point_blocks) points.resize(point_blocks);
    // The offset of the current group's points within its point block. It restarts at each block.
    std::uint32_t first_point = 0;
    // The carried other bodies exist only for one-body records.
    if (ONE_BODY) others.resize_discarding(groups.size());
    // One-body: each lane's inputs, then taken into lanes.
    std::array<ContactInputs, LANES> inputs;
    // Bodies that were not gathered, read from their records.
    std::array<ContactBody, 2 * LANES> spares;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Lanes& l = lanes[g];
        // The schedule keeps one- and two-point constraints apart (`point_class`), so the group's
        // first constraint gives the count for all its lanes.
        const std::uint8_t point_count = refs[order[groups[g].first]].point_count;
        PointBlock& block = points[g / BLOCK];
        auto& block_points = block.points;
        // At each block's first group, the block's moving mask and kept tangent velocities are
        // reset and its points are sized for all its groups. For example, point counts 2, 2 and 1
        // give 5 points at offsets 0, 2 and 4.
        if (g % BLOCK == 0) {
            block.moving = 0;
            block.tangent_velocities.clear();
            std::size_t total = 0;
            for (std::size_t h = g; h < std::min(g + BLOCK, groups.size()); ++h) {
                total += refs[order[groups[h].first]].point_count;
            }
            // A block holds at most two points a group: room beyond that is never used.
            reserve_discarding(block_points, total, 2 * BLOCK);
            block_points.resize(total);
            first_point = 0;
        }
        // Built straight into the kept points; the tangent velocities aside, kept only if moving.
        LanePointInfos* const group_points = block_points.data() + first_point;
        // Only entries below `point_count` are written by `generate_contact` and read below.
        std::array<SimdVec2, 2> tangent_velocities;
        const auto put_tangent_velocity = [&](std::size_t k, const SimdVec2& v) { tangent_velocities[k] = v; };
        ContactInputsOf<SimdReal> in;
        if constexpr (ONE_BODY) {
            std::array<const ContactInputs*, LANES> source;
            for (int i = 0; i < LANES; ++i) {
                const std::uint32_t at = groups[g].source_of_lane(i);
                const std::uint32_t index = order[groups[g].first + at];
                const ContactRef& r = refs[index];
                // Repeated lanes point at their source lane's inputs, so `put_lanes` copies those
                // without building them again.
                source[i] = &inputs[at];
                l.body_index2.set(i, r.body2);
                if (at != static_cast<std::uint32_t>(i)) {
                    // The repeated lane carries lane 0's other body, so its pose in the updates
                    // matches.
                    others[g][i] = others[g][0];
                    continue;
                }
                const ContactManifoldData& m = r.manifold->data;
                const std::span<const SolverContact> chunk =
                    std::span(m.solver_contacts).subspan(r.first, r.point_count);
                set_target(targets[g], l, i, r, chunk);
                const OneBodyContactFrame frame = OneBodyContactFrame::of(m, bodies);
                const RigidBodyVelocity velocity1 = frame.velocity_for(chunk);
                // One spare serves every lane here, since each lane's inputs are made into
                // `inputs[i]` before the next lane asks for a body.
                inputs[i] = one_body_inputs(frame, velocity1,
                                            gathered.get_at(r.body2, *frame.handle2, bodies, spares[0]).inputs,
                                            chunk);
                // Kept so that each substep's update can move the other body by `pose_at` without
                // reading its record.
                others[g][i] = {frame.other_body.position, frame.other_body.local_com, velocity1};
            }
            // Transposes the per-lane inputs into lanes before the rows are generated.
            put_lanes(in, source);
            generate_contact<true>(in, point_count, OneBodyRowsOf<SimdReal>(in), l, group_points,
                                   put_tangent_velocity);
        } else {
            two_body_group_inputs(groups[g], order, refs, bodies, gathered, point_count, spares, l, targets[g], in);
            generate_contact<false>(in, point_count, TwoBodyRowsOf<SimdReal>(in), l, group_points,
                                    put_tangent_velocity);
        }
        bool moving = false;
        // Any nonzero bit in any lane of any used point marks the whole group as moving.
        for (std::size_t k = 0; k < point_count; ++k) {
            moving = moving || !all_zero_bits(tangent_velocities[k]);
        }
        const std::array<SimdVec2, 2>* kept_velocities = nullptr;
        if (moving) {
            // One bit per group within its block, at its position in the block.
            block.moving |= std::uint64_t{1} << (g % BLOCK);
            block.tangent_velocities.push_back(
                {tangent_velocities[0], tangent_velocities[point_count > 1 ? 1 : 0]});
            kept_velocities = &block.tangent_velocities.back();
        }
        l.point_count = point_count;
        // The number of real constraints. The write-back loops over only this many lanes, so
        // repeated lanes are never written back.
        l.lane_count = static_cast<std::uint8_t>(groups[g].count);
        l.first_point = first_point;
        first_point += point_count;
        // The group is complete here, so the callback's update or warm start reads lines that are
        // still in cache.
        built(g, l, group_points, kept_velocities);
    }
}

// Groups of neither point count, out of the loops: the loops keep their state in registers
// rather than in a closure.
template <class Lanes>
[[gnu::noinline, gnu::cold]] void warmstart_any(const Lanes& c, std::span<SolverVel> vels) {
    // The generic warm start, with the point count read at run time.
    warmstart_contact(c, vels);
}

template <class Lanes>
[[gnu::always_inline]] inline void warmstart_group(const Lanes& c, std::span<SolverVel> vels) {
    // One and two points get loops with a fixed count. Any other count goes to the cold call.
    if (c.point_count == 2) {
        warmstart_contact<2>(c, vels);
    } else if (c.point_count == 1) {
        warmstart_contact<1>(c, vels);
    } else {
        warmstart_any(c, vels);
    }
}

}  // namespace

bool ContactLanes::build(std::span<const std::size_t> two_body, std::span<const std::size_t> one_body,
                         const LaneBuildInputs& in) {
    // Cleared first, so a build that does not reach the lanes leaves nothing to be filled later.
    unbuilt_ = {};
    // False when the lists do not fill enough lanes to gain. The records are then left as they
    // are.
    if (!lists_.build(two_body, one_body, in)) return false;
    take_scheduled(in.bodies, in.gathered);
    return true;
}

bool ContactLanes::sort_and_build(std::span<const std::size_t> indices, std::vector<std::size_t>& out_two_body,
                                  std::vector<std::size_t>& out_one_body, const LaneBuildInputs& in) {
    unbuilt_ = {};
    if (!lists_.sort_and_build(indices, out_two_body, out_one_body, in)) return false;
    take_scheduled(in.bodies, in.gathered);
    return true;
}

void ContactLanes::take_scheduled(const RigidBodySet& bodies, const ContactBodies& gathered) {
    // A new build must be written back again, even if the last one already was.
    two_body_.written = false;
    one_body_.written = false;
    two_body_.count = lists_.two_body().groups.size();
    one_body_.count = lists_.one_body().groups.size();
    // Built by the first pass that reads them.
    unbuilt_ = {&bodies, &gathered, true, true};
}

template <bool ONE_BODY, class Built>
void ContactLanes::fill_kind(Built&& built) {
    const ContactLaneLists::Scheduled scheduled = ONE_BODY ? lists_.one_body() : lists_.two_body();
    (ONE_BODY ? unbuilt_.one_body : unbuilt_.two_body) = false;
    auto& kind = records<ONE_BODY>();
    // The two-body fill is handed `one_body_others_` too, but touches it only when ONE_BODY is
    // set.
    fill<ONE_BODY>(scheduled.order, scheduled.groups, scheduled.refs, *unbuilt_.bodies, *unbuilt_.gathered, kind.lanes,
                   kind.points, kind.targets, one_body_others_, built);
}

template <bool ONE_BODY, class F>
void ContactLanes::each_group(F&& f) {
    // The first reader builds each group and applies `f` as it goes. Later readers apply `f` to
    // the records already built.
    if (ONE_BODY ? unbuilt_.one_body : unbuilt_.two_body) {
        fill_kind<ONE_BODY>(f);
    } else {
        for_each_group(records<ONE_BODY>(), f);
    }
}

void ContactLanes::fill_unbuilt() {
    // Used by passes that read records outside `each_group`: they need the records, not a callback
    // per group.
    const auto nothing = [](std::size_t, const auto&, const LanePointInfos*, const std::array<SimdVec2, 2>*) {};
    if (unbuilt_.two_body) fill_kind<false>(nothing);
    if (unbuilt_.one_body) fill_kind<true>(nothing);
}

void ContactLanes::update_two_body_group(TwoBodyConstraintLanes& l, LanePointInfos* points,
                                         const std::array<SimdVec2, 2>* tangent_velocities,
                                         const SubstepContext& substep, std::span<const SolverBody> bodies) {
    // Each lane's pose is gathered from the solver bodies by its stored body indices.
    const SimdIso2 pose1 = gather_poses(bodies, l.body_index1);
    const SimdIso2 pose2 = gather_poses(bodies, l.body_index2);
    const auto update = [&](std::size_t point_count, auto&& tangent_velocity) {
        update_contact_points<SimdReal>(substep, pose1, pose2, l.direction, point_count, points, l.elements,
                                        tangent_velocity);
    };
    // Groups with kept tangent velocities read them. All others use the zero tangent velocity,
    // which holds the same bits.
    if (tangent_velocities != nullptr) {
        update(l.point_count, KeptTangentVelocity{tangent_velocities});
    } else if (l.point_count == 2) {
        // Unrolled for the usual two points.
        update(2, zero_tangent_velocity);
    } else {
        update(l.point_count, zero_tangent_velocity);
    }
}

void ContactLanes::update_one_body_group(OneBodyConstraintLanes& l, LanePointInfos* points,
                                         const std::array<SimdVec2, 2>* tangent_velocities,
                                         const std::array<CarriedBody, LANES>& others,
                                         const SubstepContext& substep,
                                         std::span<const SolverBody> bodies) {
    std::array<Iso2, LANES> pose1;
    // The other body is carried, not a solver body, so its pose comes from advancing its kept
    // position and velocity by the elapsed substep time.
    for (int i = 0; i < LANES; ++i) pose1[i] = others[i].pose_at(substep.elapsed);
    const SimdIso2 pose2 = gather_poses(bodies, l.body_index2);
    const auto update = [&](auto&& tangent_velocity) {
        update_contact_points<SimdReal>(substep, SimdIso2::from(pose1), pose2, l.direction, l.point_count, points,
                                        l.elements, tangent_velocity);
    };
    if (tangent_velocities != nullptr) {
        update(KeptTangentVelocity{tangent_velocities});
    } else {
        update(zero_tangent_velocity);
    }
}

void ContactLanes::update_two_body(const SubstepContext& substep, std::span<const SolverBody> bodies) {
    each_group<false>([&](std::size_t, TwoBodyConstraintLanes& l, LanePointInfos* points,
                          const std::array<SimdVec2, 2>* moving) {
        update_two_body_group(l, points, moving, substep, bodies);
    });
}

void ContactLanes::update_one_body(const SubstepContext& substep, std::span<const SolverBody> bodies) {
    each_group<true>([&](std::size_t i, OneBodyConstraintLanes& l, LanePointInfos* points,
                         const std::array<SimdVec2, 2>* moving) {
        // `i` is the group index, which also indexes the carried other bodies.
        update_one_body_group(l, points, moving, one_body_others_[i], substep, bodies);
    });
}

void ContactLanes::update_and_warmstart_two_body(const SubstepContext& substep,
                                                 std::span<const SolverBody> bodies, std::span<SolverVel> vels) {
    // The warm start reads no record the building writes, and the building no velocity. The
    // spans captured by value: each group's call reads them from the closure itself rather than
    // through a pointer to each.
    const auto step = [&substep, bodies, vels](std::size_t, TwoBodyConstraintLanes& l, LanePointInfos* points,
                          const std::array<SimdVec2, 2>* moving) {
        update_two_body_group(l, points, moving, substep, bodies);
        // Warm started right after its update, while the group's record is still in cache.
        warmstart_group(l, vels);
    };
    each_group<false>(step);
}

void ContactLanes::update_and_warmstart_one_body(const SubstepContext& substep,
                                                 std::span<const SolverBody> bodies, std::span<SolverVel> vels) {
    // `this` is captured for `one_body_others_`, since the one-body update needs each group's
    // carried bodies.
    const auto step = [this, &substep, bodies, vels](std::size_t i, OneBodyConstraintLanes& l, LanePointInfos* points,
                          const std::array<SimdVec2, 2>* moving) {
        update_one_body_group(l, points, moving, one_body_others_[i], substep, bodies);
        warmstart_group(l, vels);
    };
    each_group<true>(step);
}

}  // namespace dravik2d
