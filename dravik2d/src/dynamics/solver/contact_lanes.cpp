#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "dravik2d/src/dynamics/solver/categorization.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Both classes of constraint: one point or two.
constexpr std::uint32_t POINT_CLASSES = 2;

// Lists plain constraints in list order: ⌈c/2⌉ per manifold of c solver contacts, two contacts
// each, written into `refs` from `start` on, over the last build's `last` ones there (none when
// they do not stand). A bounded lister never grows the list's storage: once it is full, `full()`
// tells, and the rest is not listed.
class ConstraintLister {
public:
    ConstraintLister(std::vector<ContactRef>& refs, std::size_t start, std::size_t last, bool bounded)
        : refs_(refs), start_(start), q_(start), old_end_(start + last), last_(last), bounded_(bounded) {}

    // ONE_BODY: the manifold moves only its solved body.
    template <bool ONE_BODY>
    [[gnu::always_inline]] void add(ContactManifold* manifold, const RigidBodySet& bodies,
                                    const ContactBodies& gathered) {
        if (full_) return;
        const ContactManifoldData& m = manifold->data;
        std::uint32_t body1 = 0;
        std::uint32_t body2 = 0;
        if constexpr (ONE_BODY) {
            body2 = gathered.offset(expect_present(OneBodyContactFrame::solved_body(m)), bodies);
            body1 = body2;
        } else {
            body1 = gathered.offset(expect_present(m.rigid_body1), bodies);
            body2 = gathered.offset(expect_present(m.rigid_body2), bodies);
        }
        // Only the number of solver contacts: their ids are taken as the groups are built, which
        // reads the contacts anyway.
        const std::size_t count = m.solver_contacts.size();
        for (std::size_t first = 0; first < count; first += 2) {
            put({manifold, static_cast<std::uint32_t>(first), body1, body2,
                 static_cast<std::uint8_t>(std::min<std::size_t>(count - first, 2))});
        }
    }

    std::size_t listed() const { return q_ - start_; }
    // Whether the list has the last build's bodies and point counts, constraint for constraint:
    // what its schedule was made of.
    bool same() const { return differs_ == 0 && listed() == last_; }
    bool full() const { return full_; }

private:
    void put(const ContactRef& r) {
        if (q_ < size_) [[likely]] {
            if (q_ < old_end_) {
                const ContactRef& old = data_[q_];
                differs_ |= (old.body1 ^ r.body1) | (old.body2 ^ r.body2) |
                            static_cast<std::uint32_t>(old.point_count ^ r.point_count);
            }
            data_[q_] = r;
        } else if (bounded_ && size_ == refs_.capacity()) {
            full_ = true;
            return;
        } else {
            reserve_growing(refs_, size_ + 1);
            refs_.push_back(r);
            data_ = refs_.data();
            size_ = refs_.size();
        }
        ++q_;
    }

    std::vector<ContactRef>& refs_;
    // The list's storage and length, read again only when it grows.
    ContactRef* data_ = refs_.data();
    std::size_t size_ = refs_.size();
    std::size_t start_;
    std::size_t q_;
    std::size_t old_end_;
    std::size_t last_;
    bool bounded_;
    // Any difference from the last build, gathered without a branch per constraint.
    std::uint32_t differs_ = 0;
    bool full_ = false;
};

// The solver contact's numbers that lead `ContactPointInputs`, in the same order.
constexpr std::size_t CONTACT_HEAD = 8;
static_assert(offsetof(SolverContact, point) == 0 && offsetof(SolverContact, tangent_velocity) == 8 &&
              offsetof(SolverContact, dist) == 16 && offsetof(SolverContact, friction) == 20 &&
              offsetof(SolverContact, restitution) == 24 && offsetof(SolverContact, warmstart_impulse) == 28);
static_assert(offsetof(ContactPointInputsOf<Real>, point) == 0 && offsetof(ContactPointInputsOf<Real>, tangent_velocity) == 8 &&
              offsetof(ContactPointInputsOf<Real>, dist) == 16 && offsetof(ContactPointInputsOf<Real>, friction) == 20 &&
              offsetof(ContactPointInputsOf<Real>, restitution) == 24 &&
              offsetof(ContactPointInputsOf<Real>, warmstart_impulse) == 28);
static_assert(sizeof(ContactBodyInputs) == 12 * sizeof(Real) && std::is_standard_layout_v<ContactBodyInputs>);

// Lane i of `targets` and of the record `l` := the write-back target of constraint `r` over the
// solver contacts `chunk`.
template <class Lanes>
void set_target(GroupTargets& targets, Lanes& l, int i, const ContactRef& r, std::span<const SolverContact> chunk) {
    const auto lane_i = static_cast<std::size_t>(i);
    targets.manifolds[lane_i] = r.manifold;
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
    std::array<std::array<const Real*, LANES>, 2> points;
    for (int i = 0; i < LANES; ++i) {
        const std::uint32_t index = order[group.first + group.source_of_lane(i)];
        const ContactRef& r = refs[index];
        l.body_index1.set(i, r.body1);
        l.body_index2.set(i, r.body2);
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
        body1[i] = reals_of(gathered.get_at(r.body1, *m.rigid_body1, bodies, spares[2 * i]).inputs);
        body2[i] = reals_of(gathered.get_at(r.body2, *m.rigid_body2, bodies, spares[2 * i + 1]).inputs);
        const Vec2 d = -m.normal;
        lane(in.direction.x, i) = d.x;
        lane(in.direction.y, i) = d.y;
        for (std::size_t k = 0; k < point_count; ++k) {
            points[k][i] = reals_of(chunk[k]);
            lane(in.points[k].warmstart_tangent_impulse, i) = chunk[k].warmstart_tangent_impulse;
            lane(in.points[k].gate, i) = restitution_gate(chunk[k]);
        }
    }
    in.sigma = SimdReal::splat(1.0f);
    in.has_body1 = SimdReal::splat(1.0f);
    transpose_into<12>(lanes_of(in.body1), body1);
    transpose_into<12>(lanes_of(in.body2), body2);
    for (std::size_t k = 0; k < point_count; ++k) transpose_into<CONTACT_HEAD>(lanes_of(in.points[k]), points[k]);
}

// Whether every lane of both components is +0: the value that a group kept without its tangent
// velocities reads from a register instead, the same bits.
bool all_zero_bits(const SimdVec2& v) {
    static_assert(sizeof(SimdVec2) == 4 * sizeof(std::uint64_t));
    std::array<std::uint64_t, 4> bits;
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
    lanes.resize_discarding(groups.size());
    targets.resize_discarding(groups.size());
    const std::size_t point_blocks = (groups.size() + BLOCK - 1) / BLOCK;
    if (points.size() < point_blocks) points.resize(point_blocks);
    std::uint32_t first_point = 0;
    if (ONE_BODY) others.resize_discarding(groups.size());
    // One-body: each lane's inputs, then taken into lanes.
    std::array<ContactInputs, LANES> inputs;
    // Bodies that were not gathered, read from their records.
    std::array<ContactBody, 2 * LANES> spares;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Lanes& l = lanes[g];
        const std::uint8_t point_count = refs[order[groups[g].first]].point_count;
        PointBlock& block = points[g / BLOCK];
        auto& block_points = block.points;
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
        std::array<SimdVec2, 2> tangent_velocities;
        const auto put_tangent_velocity = [&](std::size_t k, const SimdVec2& v) { tangent_velocities[k] = v; };
        ContactInputsOf<SimdReal> in;
        if constexpr (ONE_BODY) {
            std::array<const ContactInputs*, LANES> source;
            for (int i = 0; i < LANES; ++i) {
                const std::uint32_t at = groups[g].source_of_lane(i);
                const std::uint32_t index = order[groups[g].first + at];
                const ContactRef& r = refs[index];
                source[i] = &inputs[at];
                l.body_index2.set(i, r.body2);
                if (at != static_cast<std::uint32_t>(i)) {
                    others[g][i] = others[g][0];
                    continue;
                }
                const ContactManifoldData& m = r.manifold->data;
                const std::span<const SolverContact> chunk =
                    std::span(m.solver_contacts).subspan(r.first, r.point_count);
                set_target(targets[g], l, i, r, chunk);
                const OneBodyContactFrame frame = OneBodyContactFrame::of(m, bodies);
                const RigidBodyVelocity velocity1 = frame.velocity_for(chunk);
                inputs[i] = one_body_inputs(frame, velocity1,
                                            gathered.get_at(r.body2, *frame.handle2, bodies, spares[0]).inputs,
                                            chunk);
                others[g][i] = {frame.other_body.position, frame.other_body.local_com, velocity1};
            }
            put_lanes(in, source);
            generate_contact<true>(in, point_count, OneBodyRowsOf<SimdReal>(in), l, group_points,
                                   put_tangent_velocity);
        } else {
            two_body_group_inputs(groups[g], order, refs, bodies, gathered, point_count, spares, l, targets[g], in);
            generate_contact<false>(in, point_count, TwoBodyRowsOf<SimdReal>(in), l, group_points,
                                    put_tangent_velocity);
        }
        bool moving = false;
        for (std::size_t k = 0; k < point_count; ++k) {
            moving = moving || !all_zero_bits(tangent_velocities[k]);
        }
        const std::array<SimdVec2, 2>* kept_velocities = nullptr;
        if (moving) {
            block.moving |= std::uint64_t{1} << (g % BLOCK);
            block.tangent_velocities.push_back(
                {tangent_velocities[0], tangent_velocities[point_count > 1 ? 1 : 0]});
            kept_velocities = &block.tangent_velocities.back();
        }
        l.point_count = point_count;
        l.lane_count = static_cast<std::uint8_t>(groups[g].count);
        l.first_point = first_point;
        first_point += point_count;
        built(g, l, group_points, kept_velocities);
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

template <std::size_t BLOCK, class LaneList, class PointBlock>
void writeback_lanes(const LaneList& lanes, const std::vector<PointBlock>& points,
                     const BlockList<GroupTargets, BLOCK>& targets, std::size_t count) {
    for (std::size_t g = 0; g < count; ++g) {
        const auto& l = lanes[g];
        writeback_group(l, targets[g], points[g / BLOCK].points.data() + l.first_point);
    }
}

}  // namespace

template <class T>
bool ContactLanes::make_room(std::vector<T>& list, std::size_t first, std::size_t n, std::size_t expected) {
    if (n <= list.capacity()) return false;
    // Grown without copying what the islands before this one wrote in this pass: they were solved
    // already, and their kept schedules are given up (they are scheduled again on their next
    // build). A copy would hold the old and new storage at once while the first pass fills.
    // Sized for what the whole pass is expected to write: each growth leaves a hole in the heap.
    // These lists grow with the pairs, and seldom once the pairs settle.
    reserve_discarding_an_eighth(list, std::max(n, expected));
    list.resize(first);
    ++pass_;
    return true;
}

void ContactLanes::schedule_list(LaneSchedule& schedule, SharedLists& lists, ScheduledRuns& runs,
                                 std::size_t body_count) {
    const std::span<const ContactRef> refs = refs_of(lists, runs);
    // Room at the end of a shared list, which keeps what later islands left there in the last
    // pass: grown with headroom (for `expected` entries if more), never shrunk.
    const auto room = [&](auto& list, std::size_t& end, std::size_t count, std::size_t expected) {
        const Run run{end, count};
        end += count;
        make_room(list, run.first, end, expected);
        if (list.size() < end) list.resize(end);
        return run;
    };
    // One order entry per constraint, written there straight away.
    runs.order = room(lists.order, lists.order_end, refs.size(), lists.refs.capacity());
    schedule.build(
        refs.size(), body_count, POINT_CLASSES, [&](std::size_t i) { return std::pair{refs[i].body1, refs[i].body2}; },
        [&](std::size_t i) { return refs[i].point_count == 2 ? std::uint32_t{1} : std::uint32_t{0}; },
        lists.order.data() + runs.order.first);
    // As many groups per constraint as the pass has made so far.
    const std::span<const LaneSchedule::Group> groups = schedule.groups();
    const std::size_t groups_end = lists.groups_end + groups.size();
    runs.groups = room(lists.groups, lists.groups_end, groups.size(),
                       groups_end * lists.refs.capacity() / std::max<std::size_t>(lists.refs_end, 1));
    std::copy(groups.begin(), groups.end(), lists.groups.begin() + static_cast<std::ptrdiff_t>(runs.groups.first));
}

bool ContactLanes::start_build(std::size_t island) {
    unbuilt_ = {};
    if (islands_.size() <= island) islands_.resize(island + 1);
    if (pass_ == 0 || island <= last_island_) {
        ++pass_;
        pass_manifolds_ = 0;
        for (SharedLists* lists : {&two_body_lists_, &one_body_lists_}) {
            lists->refs_end = 0;
            lists->order_end = 0;
            lists->groups_end = 0;
        }
    }
    last_island_ = island;
    island_ = island;
    const KeptIsland& kept = islands_[island];
    // The island's lists of the last pass stand where this pass has written nothing yet: from the
    // ends of what it wrote on.
    const auto at_ends = [](const ScheduledRuns& runs, const SharedLists& lists) {
        return runs.refs.first == lists.refs_end && runs.order.first == lists.order_end &&
               runs.groups.first == lists.groups_end;
    };
    return kept.scheduled && kept.pass + 1 == pass_ && at_ends(kept.two_body, two_body_lists_) &&
           at_ends(kept.one_body, one_body_lists_);
}

template <bool ONE_BODY>
bool ContactLanes::list(std::span<const std::size_t> indices, std::span<ContactManifold* const> manifolds,
                        const RigidBodySet& bodies, const ContactBodies& gathered, SharedLists& lists,
                        ScheduledRuns& runs, bool stands) {
    const std::size_t first = lists.refs_end;
    // Most manifolds make one constraint; the pass's share of this kind is expected to stay as
    // it has been so far among the step's manifolds.
    const std::size_t n = first + indices.size();
    const bool moved =
        make_room(lists.refs, first, n, n * manifolds.size() / std::max<std::size_t>(pass_manifolds_, 1));
    ConstraintLister lister(lists.refs, first, stands && !moved ? runs.refs.count : 0, false);
    for (const std::size_t i : indices) lister.add<ONE_BODY>(vistel2d::checked_at(manifolds, i), bodies, gathered);
    runs.refs = {first, lister.listed()};
    lists.refs_end += lister.listed();
    return lister.same();
}

bool ContactLanes::build(std::span<const std::size_t> two_body, std::span<const std::size_t> one_body,
                         std::span<ContactManifold* const> manifolds, const RigidBodySet& bodies,
                         const ContactBodies& gathered, std::size_t body_count, std::size_t min_constraints,
                         std::size_t island) {
    const bool stands = start_build(island);
    KeptIsland& kept = islands_[island];
    pass_manifolds_ += two_body.size() + one_body.size();
    const bool same_two = list<false>(two_body, manifolds, bodies, gathered, two_body_lists_, kept.two_body, stands);
    const bool same_one = list<true>(one_body, manifolds, bodies, gathered, one_body_lists_, kept.one_body, stands);
    return schedule_and_fill(kept, stands && same_two && same_one, bodies, gathered, body_count, min_constraints);
}

bool ContactLanes::sort_and_build(std::span<const std::size_t> indices, std::span<ContactManifold* const> manifolds,
                                  std::vector<std::size_t>& out_two_body, std::vector<std::size_t>& out_one_body,
                                  const RigidBodySet& bodies, const ContactBodies& gathered, std::size_t body_count,
                                  std::size_t min_constraints, std::size_t island) {
    const bool stands = start_build(island);
    KeptIsland& kept = islands_[island];
    pass_manifolds_ += indices.size();
    // Listed within the storage the lists have: growing them is left to `list`, which knows how
    // many manifolds of each kind there are.
    const auto lister = [&](SharedLists& lists, const ScheduledRuns& runs) {
        return ConstraintLister(lists.refs, lists.refs_end, stands ? runs.refs.count : 0, true);
    };
    ConstraintLister two = lister(two_body_lists_, kept.two_body);
    ConstraintLister one = lister(one_body_lists_, kept.one_body);
    const std::size_t two_start = out_two_body.size();
    const std::size_t one_start = out_one_body.size();
    for (const std::size_t i : indices) {
        ContactManifold* const manifold = vistel2d::checked_at(manifolds, i);
        if (moves_both_bodies(manifold->data)) {
            out_two_body.push_back(i);
            two.add<false>(manifold, bodies, gathered);
        } else {
            out_one_body.push_back(i);
            one.add<true>(manifold, bodies, gathered);
        }
    }
    // A kind that did not fit is listed again once its room is made, as `build` lists it. What the
    // first listing wrote over needs no comparison: a list longer than its room differs from the
    // last one, which fitted, and a list that moves is compared with nothing.
    const auto finish = [&](auto one_body_kind, const ConstraintLister& listed, std::span<const std::size_t> sorted,
                            SharedLists& lists, ScheduledRuns& runs) {
        if (listed.full() || lists.refs_end + sorted.size() > lists.refs.capacity()) {
            return list<decltype(one_body_kind)::value>(sorted, manifolds, bodies, gathered, lists, runs, stands);
        }
        runs.refs = {lists.refs_end, listed.listed()};
        lists.refs_end += listed.listed();
        return listed.same();
    };
    const bool same_two = finish(std::false_type{}, two, std::span(out_two_body).subspan(two_start), two_body_lists_,
                                 kept.two_body);
    const bool same_one = finish(std::true_type{}, one, std::span(out_one_body).subspan(one_start), one_body_lists_,
                                 kept.one_body);
    return schedule_and_fill(kept, stands && same_two && same_one, bodies, gathered, body_count, min_constraints);
}

bool ContactLanes::schedule_and_fill(KeptIsland& kept, bool same, const RigidBodySet& bodies,
                                     const ContactBodies& gathered, std::size_t body_count,
                                     std::size_t min_constraints) {
    const std::size_t constraints = kept.two_body.refs.count + kept.one_body.refs.count;
    const bool reschedule = !(same && body_count == kept.body_count);
    kept.scheduled = false;
    if (constraints == 0 || constraints < min_constraints) return false;
    // A resting island lists the same constraints step after step: their order stays.
    if (reschedule) {
        schedule_list(schedule_, two_body_lists_, kept.two_body, body_count);
        schedule_list(schedule_, one_body_lists_, kept.one_body, body_count);
    } else {
        // The kept schedules stand where they lie: the pass goes on past them.
        two_body_lists_.order_end += kept.two_body.order.count;
        two_body_lists_.groups_end += kept.two_body.groups.count;
        one_body_lists_.order_end += kept.one_body.order.count;
        one_body_lists_.groups_end += kept.one_body.groups.count;
    }
    kept.scheduled = true;
    kept.pass = pass_;
    kept.body_count = body_count;
    const std::size_t groups = kept.two_body.groups.count + kept.one_body.groups.count;
    // Lanes pay from two constraints a group on; lists that chain their bodies (a stack) do not.
    if (constraints < 2 * groups) return false;
    two_body_written_ = false;
    one_body_written_ = false;
    two_body_count_ = kept.two_body.groups.count;
    one_body_count_ = kept.one_body.groups.count;
    // Built by the first pass that reads them.
    unbuilt_ = {&bodies, &gathered, true, true};
    return true;
}

template <bool ONE_BODY, class Built>
void ContactLanes::fill_kind(Built&& built) {
    const KeptIsland& kept = islands_[island_];
    const SharedLists& lists = ONE_BODY ? one_body_lists_ : two_body_lists_;
    const ScheduledRuns& runs = ONE_BODY ? kept.one_body : kept.two_body;
    (ONE_BODY ? unbuilt_.one_body : unbuilt_.two_body) = false;
    const auto into = [&](auto& lanes, PointBlocks& points, BlockList<GroupTargets, LANE_BLOCK>& targets) {
        fill<ONE_BODY>(order_of(lists, runs), groups_of(lists, runs), refs_of(lists, runs), *unbuilt_.bodies,
                       *unbuilt_.gathered, lanes, points, targets, one_body_others_, built);
    };
    if constexpr (ONE_BODY) {
        into(one_body_, one_body_points_, one_body_targets_);
    } else {
        into(two_body_, two_body_points_, two_body_targets_);
    }
}

template <bool ONE_BODY, class F>
void ContactLanes::each_group(F&& f) {
    if (ONE_BODY ? unbuilt_.one_body : unbuilt_.two_body) {
        fill_kind<ONE_BODY>(f);
    } else if constexpr (ONE_BODY) {
        for_each_group(one_body_, one_body_points_, one_body_count_, f);
    } else {
        for_each_group(two_body_, two_body_points_, two_body_count_, f);
    }
}

void ContactLanes::fill_unbuilt() {
    const auto nothing = [](std::size_t, const auto&, const LanePointInfos*, const std::array<SimdVec2, 2>*) {};
    if (unbuilt_.two_body) fill_kind<false>(nothing);
    if (unbuilt_.one_body) fill_kind<true>(nothing);
}

namespace {

// The tangent velocity of a group whose lanes have none: a product with it gives the bits of the
// zeros it would have read.
SimdVec2 still_surface(std::size_t) { return {SimdReal::splat(0.0f), SimdReal::splat(0.0f)}; }

// A group's tangent velocity from its kept pair.
struct KeptSurface {
    const std::array<SimdVec2, 2>* velocities;
    SimdVec2 operator()(std::size_t k) const { return (*velocities)[k]; }
};

}  // namespace

void ContactLanes::update_two_body_group(TwoBodyConstraintLanes& l, LanePointInfos* points,
                                         const std::array<SimdVec2, 2>* tangent_velocities,
                                         const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies) {
    const SimdIso2 pose1 = gather_poses(bodies, l.body_index1);
    const SimdIso2 pose2 = gather_poses(bodies, l.body_index2);
    const auto update = [&](std::size_t point_count, auto&& tangent_velocity) {
        update_contact_points<SimdReal>(coefs, t, pose1, pose2, l.direction, point_count, points, l.elements,
                                        tangent_velocity);
    };
    if (tangent_velocities != nullptr) {
        update(l.point_count, KeptSurface{tangent_velocities});
    } else if (l.point_count == 2) {
        // Unrolled for the usual two points.
        update(2, still_surface);
    } else {
        update(l.point_count, still_surface);
    }
}

void ContactLanes::update_one_body_group(OneBodyConstraintLanes& l, LanePointInfos* points,
                                         const std::array<SimdVec2, 2>* tangent_velocities,
                                         const std::array<CarriedBody, LANES>& others,
                                         const ContactCoefficients& coefs, Real t,
                                         std::span<const SolverBody> bodies) {
    std::array<Iso2, LANES> pose1;
    for (int i = 0; i < LANES; ++i) pose1[i] = others[i].pose_at(t);
    const SimdIso2 pose2 = gather_poses(bodies, l.body_index2);
    const auto update = [&](auto&& tangent_velocity) {
        update_contact_points<SimdReal>(coefs, t, SimdIso2::from(pose1), pose2, l.direction, l.point_count, points,
                                        l.elements, tangent_velocity);
    };
    if (tangent_velocities != nullptr) {
        update(KeptSurface{tangent_velocities});
    } else {
        update(still_surface);
    }
}

void ContactLanes::update_two_body(const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies) {
    each_group<false>([&](std::size_t, TwoBodyConstraintLanes& l, LanePointInfos* points,
                          const std::array<SimdVec2, 2>* moving) {
        update_two_body_group(l, points, moving, coefs, t, bodies);
    });
}

void ContactLanes::update_one_body(const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies) {
    each_group<true>([&](std::size_t i, OneBodyConstraintLanes& l, LanePointInfos* points,
                         const std::array<SimdVec2, 2>* moving) {
        update_one_body_group(l, points, moving, one_body_others_[i], coefs, t, bodies);
    });
}

namespace {

// Groups of neither point count, out of the loops: the loops keep their state in registers
// rather than in a closure.
template <class Lanes>
[[gnu::noinline, gnu::cold]] void warmstart_any(const Lanes& c, std::span<SolverVel> vels) {
    warmstart_contact(c, vels);
}

template <class Lanes>
[[gnu::always_inline]] inline void warmstart_group(const Lanes& c, std::span<SolverVel> vels) {
    if (c.point_count == 2) {
        warmstart_contact<2>(c, vels);
    } else if (c.point_count == 1) {
        warmstart_contact<1>(c, vels);
    } else {
        warmstart_any(c, vels);
    }
}

// The surface velocities of groups whose rows keep their bias-free right-hand sides: not read.
struct KeptSurfaces {};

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

}  // namespace

void ContactLanes::update_and_warmstart_two_body(const ContactCoefficients& coefs, Real t,
                                                 std::span<const SolverBody> bodies, std::span<SolverVel> vels) {
    // The warm start reads no record the building writes, and the building no velocity. The
    // numbers and spans captured by value: each group's call reads them from the closure itself
    // rather than through a pointer to each.
    const auto step = [&coefs, t, bodies, vels](std::size_t, TwoBodyConstraintLanes& l, LanePointInfos* points,
                          const std::array<SimdVec2, 2>* moving) {
        update_two_body_group(l, points, moving, coefs, t, bodies);
        warmstart_group(l, vels);
    };
    each_group<false>(step);
}

void ContactLanes::update_and_warmstart_one_body(const ContactCoefficients& coefs, Real t,
                                                 std::span<const SolverBody> bodies, std::span<SolverVel> vels) {
    const auto step = [this, &coefs, t, bodies, vels](std::size_t i, OneBodyConstraintLanes& l, LanePointInfos* points,
                          const std::array<SimdVec2, 2>* moving) {
        update_one_body_group(l, points, moving, one_body_others_[i], coefs, t, bodies);
        warmstart_group(l, vels);
    };
    each_group<true>(step);
}

template <class Lanes, class Points>
void ContactLanes::solve_and_writeback(BlockList<Lanes, LANE_BLOCK>& lanes, const Points& points,
                                       const BlockList<GroupTargets, LANE_BLOCK>& targets, std::size_t count,
                                       std::span<SolverVel> vels, Pass pass, Real cfm_factor) {
    // Each group's impulses go back as soon as it is solved, while its record is in cache.
    std::size_t first = 0;
    lanes.for_each_run(count, [&](auto run) {
        const auto& block = points[first / LANE_BLOCK];
        const LanePointInfos* block_points = block.points.data();
        const Lanes* start = run.data();
        const GroupTargets* run_targets = &targets[first];
        solve_lanes(run, vels, pass, cfm_factor, surfaces_of<std::remove_const_t<Lanes>>(block), [&](const Lanes& l) {
            const auto j = static_cast<std::size_t>(&l - start);
            writeback_group(l, run_targets[j], block_points + l.first_point);
        });
        first += run.size();
    });
}

void ContactLanes::solve_two_body(std::span<SolverVel> vels, Pass pass, Real cfm_factor, bool writeback) {
    fill_unbuilt();
    if (writeback) {
        solve_and_writeback(two_body_, two_body_points_, two_body_targets_, two_body_count_, vels, pass, cfm_factor);
        two_body_written_ = true;
        return;
    }
    std::size_t block = 0;
    two_body_.for_each_run(two_body_count_, [&](auto run) {
        solve_lanes(run, vels, pass, cfm_factor, surfaces_of<TwoBodyConstraintLanes>(two_body_points_[block++]));
    });
}

void ContactLanes::solve_one_body(std::span<SolverVel> vels, Pass pass, Real cfm_factor, bool writeback) {
    fill_unbuilt();
    if (writeback) {
        solve_and_writeback(one_body_, one_body_points_, one_body_targets_, one_body_count_, vels, pass, cfm_factor);
        one_body_written_ = true;
        return;
    }
    std::size_t block = 0;
    one_body_.for_each_run(one_body_count_, [&](auto run) {
        solve_lanes(run, vels, pass, cfm_factor, surfaces_of<OneBodyConstraintLanes>(one_body_points_[block++]));
    });
}

void ContactLanes::writeback_impulses() {
    fill_unbuilt();
    if (!two_body_written_) {
        writeback_lanes<LANE_BLOCK>(two_body_, two_body_points_, two_body_targets_, two_body_count_);
        two_body_written_ = true;
    }
    if (!one_body_written_) {
        writeback_lanes<LANE_BLOCK>(one_body_, one_body_points_, one_body_targets_, one_body_count_);
        one_body_written_ = true;
    }
}

}  // namespace dravik2d
