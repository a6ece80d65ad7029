#include "dravik2d/src/dynamics/solver/contact_lane_lists.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "dravik2d/src/dynamics/solver/categorization.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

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

}  // namespace

template <class T>
bool ContactLaneLists::make_room(std::vector<T>& list, std::size_t first, std::size_t n, std::size_t expected) {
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

void ContactLaneLists::schedule_list(LaneSchedule& schedule, SharedLists& lists, ScheduledRuns& runs,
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
        [&](std::size_t i) { return point_class(refs[i]); }, lists.order.data() + runs.order.first);
    // As many groups per constraint as the pass has made so far.
    const std::span<const LaneSchedule::Group> groups = schedule.groups();
    const std::size_t groups_end = lists.groups_end + groups.size();
    runs.groups = room(lists.groups, lists.groups_end, groups.size(),
                       groups_end * lists.refs.capacity() / std::max<std::size_t>(lists.refs_end, 1));
    std::copy(groups.begin(), groups.end(), lists.groups.begin() + static_cast<std::ptrdiff_t>(runs.groups.first));
}

bool ContactLaneLists::start_build(std::size_t island) {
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
bool ContactLaneLists::list(std::span<const std::size_t> indices, const LaneBuildInputs& in, SharedLists& lists,
                            ScheduledRuns& runs, bool stands) {
    const std::size_t first = lists.refs_end;
    // Most manifolds make one constraint; the pass's share of this kind is expected to stay as
    // it has been so far among the step's manifolds.
    const std::size_t n = first + indices.size();
    const bool moved =
        make_room(lists.refs, first, n, n * in.manifolds.size() / std::max<std::size_t>(pass_manifolds_, 1));
    ConstraintLister lister(lists.refs, first, stands && !moved ? runs.refs.count : 0, false);
    for (const std::size_t i : indices) lister.add<ONE_BODY>(vistel2d::checked_at(in.manifolds, i), in.bodies, in.gathered);
    runs.refs = {first, lister.listed()};
    lists.refs_end += lister.listed();
    return lister.same();
}

bool ContactLaneLists::build(std::span<const std::size_t> two_body, std::span<const std::size_t> one_body,
                             const LaneBuildInputs& in) {
    const bool stands = start_build(in.island);
    KeptIsland& kept = islands_[in.island];
    pass_manifolds_ += two_body.size() + one_body.size();
    const bool same_two = list<false>(two_body, in, two_body_lists_, kept.two_body, stands);
    const bool same_one = list<true>(one_body, in, one_body_lists_, kept.one_body, stands);
    return schedule(kept, stands && same_two && same_one, in.body_count, in.min_constraints);
}

bool ContactLaneLists::sort_and_build(std::span<const std::size_t> indices, std::vector<std::size_t>& out_two_body,
                                      std::vector<std::size_t>& out_one_body, const LaneBuildInputs& in) {
    const bool stands = start_build(in.island);
    KeptIsland& kept = islands_[in.island];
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
        ContactManifold* const manifold = vistel2d::checked_at(in.manifolds, i);
        if (moves_both_bodies(manifold->data)) {
            out_two_body.push_back(i);
            two.add<false>(manifold, in.bodies, in.gathered);
        } else {
            out_one_body.push_back(i);
            one.add<true>(manifold, in.bodies, in.gathered);
        }
    }
    // A kind that did not fit is listed again once its room is made, as `build` lists it. What the
    // first listing wrote over needs no comparison: a list longer than its room differs from the
    // last one, which fitted, and a list that moves is compared with nothing.
    const auto finish = [&](auto one_body_kind, const ConstraintLister& listed, std::span<const std::size_t> sorted,
                            SharedLists& lists, ScheduledRuns& runs) {
        if (listed.full() || lists.refs_end + sorted.size() > lists.refs.capacity()) {
            return list<decltype(one_body_kind)::value>(sorted, in, lists, runs, stands);
        }
        runs.refs = {lists.refs_end, listed.listed()};
        lists.refs_end += listed.listed();
        return listed.same();
    };
    const bool same_two = finish(std::false_type{}, two, std::span(out_two_body).subspan(two_start), two_body_lists_,
                                 kept.two_body);
    const bool same_one = finish(std::true_type{}, one, std::span(out_one_body).subspan(one_start), one_body_lists_,
                                 kept.one_body);
    return schedule(kept, stands && same_two && same_one, in.body_count, in.min_constraints);
}

bool ContactLaneLists::schedule(KeptIsland& kept, bool same, std::size_t body_count, std::size_t min_constraints) {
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
    return constraints >= 2 * groups;
}

}  // namespace dravik2d
