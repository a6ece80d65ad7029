#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/data/body_link.hpp"
#include "dravik2d/src/data/edit_stamp.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body_components.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "dravik2d/src/utils/index_marks.hpp"

namespace dravik2d {

// The lists of bodies the step works on: the awake dynamic bodies, island after island, and the
// active kinematic bodies. A body is in a list exactly when the entry at its
// `island.active_set_index` is its own handle; the same index serves both lists. The islands are
// built by `update_active_set_with_contacts`, which follows the narrow phase's contacts and
// stands with it (geometry/island_manager_update.hpp).
class IslandManager {
    struct Visit {
        std::uint32_t stamp = 0;
        std::uint32_t island = 0;
    };

public:
    std::span<const RigidBodyHandle> active_dynamic_bodies() const { return dynamic_bodies_; }
    std::span<const RigidBodyHandle> active_kinematic_bodies() const { return kinematic_bodies_; }

    // The number of islands of the last update; 0 before the first.
    std::size_t num_islands() const { return island_offsets_.empty() ? 0 : island_offsets_.size() - 1; }

    // The bodies of island i; an i that names no island is a fatal index error.
    std::span<const RigidBodyHandle> active_island(std::size_t i) const;
    // Island i is the run of the active dynamic list from entry i to entry i + 1.
    std::span<const std::size_t> island_offsets() const { return island_offsets_; }
    // Whether every island body's `island.island_offset` is its position in its island, as the
    // last update left them: until the active lists change, the solve need not read the offsets.
    bool island_offsets_in_list_order() const { return offsets_in_list_order_; }
    // Per island, the largest number of additional solver iterations among its bodies.
    std::span<const std::size_t> island_extra_iterations() const { return island_extra_iterations_; }

    // The contact-graph edges with solver contacts and the enabled joint edges of the awake bodies
    // at the last update, each once, in ascending order. A pair or a joint that the solver takes
    // binds an awake body, so the active selections look at these alone, and a step of a
    // sleeping world looks at none.
    std::span<const EdgeIndex> contact_edges() const { return contact_edges_; }
    std::span<const EdgeIndex> joint_edges() const { return joint_edges_; }

    // What the last update made of a body, read without its record: the island it put the body
    // in, or `left_asleep` for a multibody link it put to sleep; `not_visited` for a body it did
    // not visit: a fixed, kinematic or disabled one, or one asleep out of reach.
    static constexpr std::uint32_t left_asleep = UINT32_MAX;
    static constexpr std::uint32_t not_visited = UINT32_MAX - 1;
    std::uint32_t visited_island(RigidBodyHandle handle) const { return visited_islands().island(handle); }
    // The same table held by value, so that a loop storing elsewhere keeps it in registers instead
    // of reloading the manager's fields at every lookup.
    class VisitedIslands {
    public:
        std::uint32_t island(RigidBodyHandle handle) const { return island_at(handle.index.slot); }
        std::uint32_t island_at(std::uint32_t slot) const { return visited(slot) ? visits_[slot].island : not_visited; }
        bool visited(std::uint32_t slot) const { return slot < size_ && visits_[slot].stamp == stamp_; }

    private:
        friend class IslandManager;
        const Visit* visits_;
        std::size_t size_;
        std::uint32_t stamp_;
    };
    VisitedIslands visited_islands() const {
        VisitedIslands table;
        table.visits_ = visits_.data();
        table.size_ = visits_.size();
        table.stamp_ = visit_stamp_;
        return table;
    }

    // Whether the last update kept the islands of the one before: the same bodies in the same
    // order, the same edges and the same body indices.
    bool islands_kept() const { return islands_kept_; }

    // Wakes a live dynamic body whose sleep state was not changed through its own operations
    // since the last step, and makes it active. Nothing for a stale handle.
    void wake_up(RigidBodySet& bodies, RigidBodyHandle handle, bool strong);

    // Files a live, enabled body into the active lists after user edits, by its change flags: a
    // body that changed type leaves the list of its old kind (fixed bodies stay where they are);
    // a kinematic body that moved or got colliders, and an awake dynamic body woken or retyped,
    // join the list of their kind. The body's `active_set_index` follows, and so does that of
    // the body swapped into a vacated place.
    void update_active_set_after_user_changes(RigidBodySet& bodies, RigidBodyHandle handle);

    // Drops a removed (or disabled) body from both active lists.
    void rigid_body_removed(RigidBodyHandle handle, const RigidBodyIslandIndices& indices, RigidBodySet& bodies);

    // Drops every handle that no longer names a live body from both active lists.
    void cleanup_removed_rigid_bodies(RigidBodySet& bodies);

private:
    // What the current update found of a multibody, by multibody slot; valid when `stamp` is the
    // update's.
    struct MultibodyVisit {
        std::uint32_t stamp = 0;
        bool left_out = false;  // one of its bodies is disabled
    };

    // The per-substep update (geometry/island_manager_update.cpp) works on the lists below.
    friend struct IslandSearch;
    // The world validator compares the kept islands with a fresh search (pipeline/kept_caches.hpp).
    friend struct KeptCacheCheck;

    // Pushes a body on the search stack unless the current update visited it: it would be
    // skipped when popped.
    // The stack grows by a quarter rather than doubling: it is one of the larger lists of a big
    // awake world's step.
    // By slot: the search's links name bodies by slot, and the popped body's record gives its handle.
    void push_unvisited(std::uint32_t slot) {
        if (!visited(slot)) push_visit(slot);
    }
    // The same for a body known not visited.
    void push_visit(std::uint32_t slot) {
        if (visit_stack_.size() == visit_stack_.capacity()) [[unlikely]] {
            reserve_growing(visit_stack_, visit_stack_.size() + 1);
        }
        visit_stack_.push_back(slot);
    }
    void push_unvisited(RigidBodyHandle handle) { push_unvisited(handle.index.slot); }
    // Neither the islands nor the bodies' offsets in them hold once the active lists change.
    void active_lists_changed() {
        islands_reusable_ = false;
        offsets_in_list_order_ = false;
    }
    bool visited(std::uint32_t slot) const { return visited_islands().visited(slot); }
    bool visited(RigidBodyHandle handle) const { return visited(handle.index.slot); }
    void mark_visited(RigidBodyHandle handle, std::uint32_t island) {
        if (handle.index.slot >= visits_.size()) visits_.resize(std::size_t{handle.index.slot} + 1);
        visits_[handle.index.slot] = {visit_stamp_, island};
    }

    std::vector<RigidBodyHandle> dynamic_bodies_;
    std::vector<RigidBodyHandle> kinematic_bodies_;
    std::vector<std::size_t> island_offsets_;
    std::vector<std::size_t> island_extra_iterations_;
    // Work lists of one update, kept for their storage: the bodies that may fall asleep, the
    // search stack, and the active list of the last update while the new one is built.
    std::vector<RigidBodyHandle> sleep_candidates_;
    std::vector<std::uint32_t> visit_stack_;  // body slots
    std::vector<RigidBodyHandle> previous_dynamic_bodies_;
    // The links of the joints and of the contact pairs, copied at the start of an update that
    // has bodies to search.
    std::vector<BodyLink> joint_links_;
    EditStamp joint_links_stamp_;
    std::vector<ContactLink> contact_links_;
    // Where each body's binding contact edges start, noted with the links.
    std::vector<NodeIndex> contact_nodes_;
    // The binding edges the search passed, gathered in any order and listed in ascending order.
    IndexMarks contact_marks_;
    IndexMarks joint_marks_;
    std::vector<EdgeIndex> contact_edges_;
    std::vector<EdgeIndex> joint_edges_;
    // Incremented by each update; a body whose slot carries the current stamp was visited by it.
    // By body slot, flat, so that the search tests a body, and the contact selection learns its
    // island, without reading its record.
    std::vector<Visit> visits_;
    std::uint32_t visit_stamp_ = 0;
    std::vector<MultibodyVisit> multibody_visits_;
    // Where each tree of the last search starts in the active list, ascending: the bodies the
    // search entered from the roots rather than through an edge.
    std::vector<std::size_t> tree_roots_;
    bool was_tree_root(const RigidBody& body) const {
        return std::binary_search(tree_roots_.begin(), tree_roots_.end(), body.island.active_set_index);
    }
    // The last update's islands, edges and body indices hold for the next update when it finds the
    // same active list, the same graphs and the same binding edges: its search would find them
    // again. Cleared by every change to the active lists between updates.
    bool islands_reusable_ = false;
    bool islands_kept_ = false;
    bool offsets_in_list_order_ = false;
    std::uint64_t contact_structure_ = 0;
    std::uint64_t contact_binding_ = 0;
    std::uint64_t joint_structure_ = 0;
    std::uint64_t body_writes_ = 0;
    std::size_t reusable_min_island_size_ = 0;
};

}  // namespace dravik2d
