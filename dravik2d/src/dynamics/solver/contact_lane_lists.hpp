#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_body.hpp"
#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"

namespace dravik2d {

// One plain contact constraint of an island, in list order: which solver contacts of which
// manifold it takes, and the bodies it moves (body 1 = body 2 for a one-body constraint).
struct ContactRef {
    // Taken from the island's list as the constraints are listed: building and write-back reach
    // it without that list.
    ContactManifold* manifold;
    // Its first solver contact.
    std::uint32_t first;
    std::uint32_t body1;
    std::uint32_t body2;
    std::uint8_t point_count;
};

// What a build of the lanes reads besides the kinds of the manifolds: the island's manifolds and
// bodies.
struct LaneBuildInputs {
    std::span<ContactManifold* const> manifolds;
    const RigidBodySet& bodies;
    const ContactBodies& gathered;
    // The island's solver bodies.
    std::size_t body_count;
    // Fewer constraints are solved one at a time.
    std::size_t min_constraints;
    // The island among those the lanes serve one after another: each keeps its schedules for its
    // next build.
    std::size_t island;
};

// The plain contact constraints of the islands that the lanes serve one after another, listed in
// list order and scheduled into groups of lanes (`LaneSchedule`). The lists are shared by all the
// islands of a pass (a step's islands, built in ascending order), and each island keeps its
// schedules for its next build while its constraints stay: a resting island is not scheduled
// again.
class ContactLaneLists {
public:
    // One kind of the last build: its constraints in list order, and the order and groups its
    // schedule gives them.
    struct Scheduled {
        std::span<const ContactRef> refs;
        std::span<const std::uint32_t> order;
        std::span<const LaneSchedule::Group> groups;
    };

    // Lists the plain constraints of the manifolds at `two_body` and `one_body` and, when they
    // number at least `in.min_constraints`, schedules them over the island's solver bodies;
    // returns whether they fill enough lanes to gain. A body index beyond the solver bodies is
    // fatal.
    bool build(std::span<const std::size_t> two_body, std::span<const std::size_t> one_body,
               const LaneBuildInputs& in);
    // The same for the manifolds at `indices` of a world without multibody links, sorted as
    // `categorize_contacts` sorts them (their indices appended to `out_two_body` and
    // `out_one_body`) on the way: each manifold is read once for both.
    bool sort_and_build(std::span<const std::size_t> indices, std::vector<std::size_t>& out_two_body,
                        std::vector<std::size_t>& out_one_body, const LaneBuildInputs& in);
    // The last build's kinds.
    Scheduled two_body() const { return scheduled(two_body_lists_, islands_[island_].two_body); }
    Scheduled one_body() const { return scheduled(one_body_lists_, islands_[island_].one_body); }

private:
    // Where an island's entries lie in one of the shared lists below.
    struct Run {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    // A list of constraints and the order its last schedule gave it, for all the islands of a
    // pass: each island's entries follow those of the island built before it. The lists only grow,
    // so once their totals stop growing, islands that change size or number need no new storage.
    struct SharedLists {
        std::vector<ContactRef> refs;
        std::vector<std::uint32_t> order;
        std::vector<LaneSchedule::Group> groups;
        // The ends of what the current pass wrote.
        std::size_t refs_end = 0;
        std::size_t order_end = 0;
        std::size_t groups_end = 0;
    };
    struct ScheduledRuns {
        Run refs;
        Run order;
        Run groups;
    };
    // What an island's build leaves for the next build of that island: islands that share the
    // lanes (a world of many) each keep their schedules while their constraints stay.
    struct KeptIsland {
        ScheduledRuns two_body;
        ScheduledRuns one_body;
        // Whether the schedules are those of the lists as they stand, made for this many bodies.
        bool scheduled = false;
        std::size_t body_count = 0;
        // The pass that built the island last.
        std::uint64_t pass = 0;
    };

    // Starts the build of `island`, a new pass if it is not past the last one built; returns
    // whether its lists of the last pass stand.
    bool start_build(std::size_t island);
    // Lists the plain constraints of the manifolds at `indices` at the end of `lists`, room made
    // first; returns whether the island's run there stands as its last build left it (`stands`).
    template <bool ONE_BODY>
    bool list(std::span<const std::size_t> indices, const LaneBuildInputs& in, SharedLists& lists, ScheduledRuns& runs,
              bool stands);
    // The rest of a build once both kinds are listed: `same` when the lists are those the kept
    // schedules were made of. Returns whether the island's constraints go to lanes.
    bool schedule(KeptIsland& kept, bool same, std::size_t body_count, std::size_t min_constraints);
    // Schedules the refs at `runs.refs` anew with `schedule`, whose storage serves every island,
    // at the ends of `lists`.
    void schedule_list(LaneSchedule& schedule, SharedLists& lists, ScheduledRuns& runs, std::size_t body_count);
    // Makes room for n entries in a shared list whose current island starts at `first`, for
    // `expected` if more; returns whether the entries from `first` on were dropped.
    template <class T>
    bool make_room(std::vector<T>& list, std::size_t first, std::size_t n, std::size_t expected);

    // The classes a schedule keeps apart: constraints of one point and of two.
    static constexpr std::uint32_t POINT_CLASSES = 2;
    static std::uint32_t point_class(const ContactRef& c) { return c.point_count == 2 ? 1 : 0; }

    static Scheduled scheduled(const SharedLists& lists, const ScheduledRuns& runs) {
        return {refs_of(lists, runs), order_of(lists, runs), groups_of(lists, runs)};
    }
    static std::span<const ContactRef> refs_of(const SharedLists& lists, const ScheduledRuns& runs) {
        return {lists.refs.data() + runs.refs.first, runs.refs.count};
    }
    static std::span<const std::uint32_t> order_of(const SharedLists& lists, const ScheduledRuns& runs) {
        return {lists.order.data() + runs.order.first, runs.order.count};
    }
    static std::span<const LaneSchedule::Group> groups_of(const SharedLists& lists, const ScheduledRuns& runs) {
        return {lists.groups.data() + runs.groups.first, runs.groups.count};
    }

    LaneSchedule schedule_;
    std::vector<KeptIsland> islands_;
    SharedLists two_body_lists_;
    SharedLists one_body_lists_;
    // Islands are built in ascending order: a build of an island at or below the last one built
    // starts a pass, and the shared lists are written from their starts again.
    std::uint64_t pass_ = 0;
    std::size_t last_island_ = 0;
    // The manifolds of the islands built in this pass so far.
    std::size_t pass_manifolds_ = 0;
    // The island of the last `build`.
    std::size_t island_ = 0;

    // The world validator compares the kept schedules with fresh ones (pipeline/kept_caches.hpp).
    friend struct KeptCacheCheck;
};

}  // namespace dravik2d
