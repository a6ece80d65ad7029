// It runs over every awake body each substep: the manager's lists keep their storage, and it
// allocates nothing per body.

#include "dravik2d/src/geometry/island_manager_update.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Both strict: a NaN speed, or a negative threshold, never counts as slow.
bool is_slow(const RigidBody& body, Real length_unit) {
    const RigidBodySleepState& sleep = body.sleep_state;
    const Real linear = sleep.linear_threshold * length_unit;
    const Real angvel = body.velocity.angvel;
    return body.velocity.linvel.norm_squared() < linear * std::fabs(linear) &&
           angvel * angvel < sleep.angular_threshold * std::fabs(sleep.angular_threshold);
}

}  // namespace

// The per-substep update over the manager's lists, with the stores it reads.
struct IslandSearch {
    IslandManager& islands;
    RigidBodySet& bodies;
    const NarrowPhase& narrow_phase;
    const ImpulseJointSet& impulse_joints;
    const MultibodyJointSet& multibody_joints;

    void run(Real dt, Real length_unit, std::size_t min_island_size);
    // The depth-first search from the bodies on the stack, and the candidates it did not reach
    // falling asleep.
    void search(std::size_t min_island_size, bool moving_kinematic, bool any_multibody);
    // Lists the binding contact edges of the bodies the last search visited, in ascending order.
    void list_binding_contact_edges();
    // Calls f(e, other) for each contact edge binding `body` through one of its colliders, with
    // the slot of the other collider's parent or ContactLink::NO_BODY.
    template <class F>
    void for_each_contacting_body(RigidBodyHandle handle, const RigidBody& body, F&& f);
    // For a body the search reached: whether it joins the island. A multibody link joins when its
    // multibody takes part, which the first of its links an update reaches decides, pushing all
    // the others; a link of a multibody left out is put to sleep instead.
    bool join_multibody(RigidBodyHandle handle, RigidBody& body);
};

template <class F>
void IslandSearch::for_each_contacting_body(RigidBodyHandle handle, const RigidBody& body, F&& f) {
    // The node the copy noted saves reading the body's collider list and their graph entries: a
    // body it did not note has no binding edge at any of its colliders, and one it noted with a
    // single node has them all there, its other colliders listing none.
    const std::vector<NodeIndex>& noted = islands.contact_nodes_;
    const NodeIndex node = handle.index.slot < noted.size() ? noted[handle.index.slot] : NO_BINDING_NODE;
    if (node == NO_BINDING_NODE) return;
    if (node != SEVERAL_BINDING_NODES) {
        const auto nodes = narrow_phase.contact_graph().graph.raw_nodes();
        for_each_linked_body(islands.contact_links_, nodes[node].first_edge, f);
        return;
    }
    for (const ColliderHandle collider : body.colliders.handles) {
        narrow_phase.solver_contact_neighbors(islands.contact_links_, collider, f);
    }
}

bool IslandSearch::join_multibody(RigidBodyHandle handle, RigidBody& body) {
    const MultibodyLinkId* link = multibody_joints.rigid_body_link(handle);
    if (link == nullptr) return true;
    const std::size_t slot = link->multibody.index.slot;
    if (slot >= islands.multibody_visits_.size()) islands.multibody_visits_.resize(slot + 1);
    IslandManager::MultibodyVisit& visit = islands.multibody_visits_[slot];
    if (visit.stamp != islands.visit_stamp_) {
        visit = {islands.visit_stamp_, false};
        const Multibody& multibody = multibody_joints[link->multibody];
        for (const MultibodyLink& l : multibody.links) {
            const RigidBody* link_body = bodies.get(l.body);
            if (link_body != nullptr && !link_body->enabled) visit.left_out = true;
        }
        // Every link, also those reached only through a fixed root or a disabled joint. Pushed
        // before the body's neighbours, they are popped after them, once the links the joints
        // reach are visited.
        if (!visit.left_out) {
            for (const MultibodyLink& l : multibody.links) islands.push_unvisited(l.body);
        }
    }
    if (visit.left_out) {
        // Its links wait, asleep, for the disabled body: none of them is solved without it.
        islands.mark_visited(handle, IslandManager::left_asleep);
        body.sleep();
    }
    return !visit.left_out;
}

void IslandSearch::run(Real dt, Real length_unit, std::size_t min_island_size) {
    if (min_island_size == 0) vistel2d::fatal("The minimum island size must be at least 1.");
    islands.visit_stack_.clear();
    islands.sleep_candidates_.clear();
    islands.previous_dynamic_bodies_.clear();
    islands.previous_dynamic_bodies_.swap(islands.dynamic_bodies_);
    // Without an awake body or a moving kinematic one there is nothing to search: a step of a
    // sleeping world reads no edge.
    const bool moving_kinematic = std::any_of(islands.kinematic_bodies_.begin(), islands.kinematic_bodies_.end(),
                                              [&](RigidBodyHandle h) { return !bodies.index(h).velocity.is_zero(); });
    const bool anything_to_search = !islands.previous_dynamic_bodies_.empty() || moving_kinematic;
    // One pass over the joint edges in memory order; the search then follows the compact copy.
    const bool joint_links_changed =
        !anything_to_search || impulse_joints.copy_links(islands.joint_links_, islands.joint_links_stamp_);
    const std::uint64_t contact_binding = narrow_phase.binding_changes();
    const std::uint64_t contact_structure = narrow_phase.contact_graph().graph.structure_changes();
    const std::uint64_t joint_structure = impulse_joints.joint_graph().graph.structure_changes();
    const bool any_multibody = multibody_joints.num_multibodies() != 0;
    // The search is a function of the active list, the sleep candidates, the moving kinematic
    // bodies, the binding edges in the order the nodes list them and the bodies' settings; fed the
    // list it produced, it produces that list again. So with no candidate, no moving kinematic
    // body and no multibody, this update and the last one, and nothing changed in between (no
    // edited body, no joint edge added, removed or changed, no pair gaining, losing or changing a
    // binding), the last update's islands stand. Pairs without solver contacts that come and go
    // leave them standing.
    const bool reusable = islands.islands_reusable_ && !joint_links_changed && !moving_kinematic &&
                          contact_binding == islands.contact_binding_ && joint_structure == islands.joint_structure_ &&
                          bodies.write_accesses() == islands.body_writes_ &&
                          min_island_size == islands.reusable_min_island_size_ && !any_multibody;

    reserve_growing(islands.visit_stack_, islands.previous_dynamic_bodies_.size());
    // Sleep test. The list is walked backwards so that the search pops the bodies in list order.
    for (auto it = islands.previous_dynamic_bodies_.rbegin(); it != islands.previous_dynamic_bodies_.rend(); ++it) {
        RigidBody& body = bodies.index_mut_internal(*it);
        RigidBodySleepState& sleep = body.sleep_state;
        sleep.time_since_can_sleep = is_slow(body, length_unit) ? sleep.time_since_can_sleep + dt : 0.0f;
        if (sleep.time_since_can_sleep >= sleep.time_until_sleep) {
            sleep.sleeping = true;
            islands.sleep_candidates_.push_back(*it);
        } else {
            islands.visit_stack_.push_back(it->index.slot);
        }
    }
    const bool contact_edges_moved = contact_structure != islands.contact_structure_;
    islands.contact_structure_ = contact_structure;
    islands.contact_binding_ = contact_binding;
    islands.joint_structure_ = joint_structure;
    islands.body_writes_ = bodies.write_accesses();
    islands.reusable_min_island_size_ = min_island_size;
    // A candidate is no root, so the search would enter each tree from the root it started at
    // last time, reach every candidate and walk the trees as before.
    islands.islands_kept_ =
        reusable && std::none_of(islands.sleep_candidates_.begin(), islands.sleep_candidates_.end(),
                                 [&](RigidBodyHandle h) { return islands.was_tree_root(bodies.index(h)); });
    if (islands.islands_kept_) {
        // Woken as the search would wake them, timers kept.
        for (const RigidBodyHandle handle : islands.sleep_candidates_) {
            bodies.index_mut_internal(handle).sleep_state.sleeping = false;
        }
        islands.visit_stack_.clear();
        islands.dynamic_bodies_.swap(islands.previous_dynamic_bodies_);
        islands.offsets_in_list_order_ = true;
        if (contact_edges_moved) list_binding_contact_edges();
        return;
    }
    if (anything_to_search) {
        // Sized once for the bodies there are, rather than grown slot by slot by the copy.
        if (islands.contact_nodes_.size() < bodies.len()) islands.contact_nodes_.resize(bodies.len());
        narrow_phase.copy_solver_contact_links(islands.contact_links_, islands.contact_nodes_);
    }
    search(min_island_size, moving_kinematic, any_multibody);
}

void IslandSearch::list_binding_contact_edges() {
    // Other pairs' removal moved binding edges to new positions; they still bind the bodies the
    // last search visited, so the edges it passed are the binding ones with a visited parent.
    islands.contact_edges_.clear();
    EdgeIndex e = 0;
    narrow_phase.contact_graph().graph.raw_edges().for_each_run([&](std::span<const Edge<ContactPair>> run) {
        for (const Edge<ContactPair>& edge : run) {
            const ContactPair& pair = edge.weight;
            if (pair.has_solver_contact &&
                ((pair.has_body1 && islands.visited(pair.body1)) || (pair.has_body2 && islands.visited(pair.body2)))) {
                islands.contact_edges_.push_back(e);
            }
            ++e;
        }
    });
}

void IslandSearch::search(std::size_t min_island_size, bool moving_kinematic, bool any_multibody) {
    // Slots never visited hold 0: when the stamp wraps to 0 they would all read as visited, so the
    // marks start over.
    if (++islands.visit_stamp_ == 0) {
        std::fill(islands.visits_.begin(), islands.visits_.end(), IslandManager::Visit{});
        std::fill(islands.multibody_visits_.begin(), islands.multibody_visits_.end(),
                  IslandManager::MultibodyVisit{});
        islands.visit_stamp_ = 1;
    }
    islands.contact_edges_.clear();
    islands.joint_edges_.clear();
    // The links are fresh when there is anything to search.
    if (!islands.visit_stack_.empty() || moving_kinematic) islands.contact_marks_.cover(islands.contact_links_.size());

    // A moving kinematic body keeps what it pushes awake.
    for (const RigidBodyHandle handle : islands.kinematic_bodies_) {
        const RigidBody& body = bodies.index(handle);
        if (body.velocity.is_zero()) continue;
        for_each_contacting_body(handle, body, [&](EdgeIndex e, std::uint32_t other) {
            islands.contact_marks_.insert_covered(e);
            if (other != ContactLink::NO_BODY) islands.push_unvisited(other);
        });
    }

    islands.island_extra_iterations_.clear();
    islands.island_offsets_.clear();
    islands.island_offsets_.push_back(0);
    islands.tree_roots_.clear();

    // Depth-first search. Entries below `marker` are roots not reached yet: popping past it moves
    // the search to a new root, where a full island may close.
    std::size_t marker = islands.visit_stack_.empty() ? 0 : islands.visit_stack_.size() - 1;
    std::size_t extra = 0;
    while (!islands.visit_stack_.empty()) {
        const std::uint32_t slot = islands.visit_stack_.back();
        islands.visit_stack_.pop_back();
        // A body visited after it was pushed is skipped without reading its record.
        if (islands.visited(slot)) continue;
        const std::pair<RigidBody*, RigidBodyHandle> found = bodies.slot_mut_internal(slot);
        RigidBody& body = *found.first;
        const RigidBodyHandle handle = found.second;
        if (body.body_type != RigidBodyType::Dynamic || !body.enabled) continue;

        const std::size_t len = islands.visit_stack_.size();
        if (any_multibody && !join_multibody(handle, body)) continue;
        const auto body_extra = static_cast<std::size_t>(body.extra_solver_iterations);
        const bool tree_root = len < marker || islands.dynamic_bodies_.empty();
        if (tree_root) islands.tree_roots_.push_back(islands.dynamic_bodies_.size());
        if (len < marker) {
            const bool island_full =
                islands.dynamic_bodies_.size() - islands.island_offsets_.back() >= min_island_size;
            if (extra != body_extra || island_full) {
                islands.island_extra_iterations_.push_back(extra);
                islands.island_offsets_.push_back(islands.dynamic_bodies_.size());
                extra = 0;
            }
            marker = len;
        }
        extra = std::max(extra, body_extra);

        // Marked before its neighbours are pushed: the body itself is not pushed again.
        const std::size_t island = islands.island_offsets_.size() - 1;
        islands.mark_visited(handle, static_cast<std::uint32_t>(island));
        // An edge to a body visited before was marked from that body's side, unless that body
        // walked no edge (left asleep) or is this one (both colliders on it). The walk marks no
        // body: the table is read through a copy the stack's stores leave in registers.
        const IslandManager::VisitedIslands visited = islands.visited_islands();
        for_each_contacting_body(handle, body, [&](EdgeIndex e, std::uint32_t other) {
            if (other != ContactLink::NO_BODY && !visited.visited(other)) {
                islands.contact_marks_.insert_covered(e);
                islands.push_visit(other);
            } else if (other == ContactLink::NO_BODY || other == handle.index.slot ||
                       visited.island_at(other) == IslandManager::left_asleep) {
                islands.contact_marks_.insert_covered(e);
            }
        });
        impulse_joints.enabled_neighbors(
            islands.joint_links_, handle, [&](EdgeIndex e) { islands.joint_marks_.insert(e); },
            [&](std::uint32_t other) { islands.push_unvisited(other); });
        if (any_multibody) {
            multibody_joints.bodies_attached_with_enabled_joint(
                handle, [&](RigidBodyHandle other) { islands.push_unvisited(other); });
        }

        // Weak wake-up: the sleep timer is kept.
        body.sleep_state.sleeping = false;
        body.island.island_id = static_cast<std::uint32_t>(island);
        body.island.active_set_index = static_cast<std::uint32_t>(islands.dynamic_bodies_.size());
        body.island.island_offset = static_cast<std::uint32_t>(islands.dynamic_bodies_.size() - islands.island_offsets_.back());
        islands.dynamic_bodies_.push_back(handle);
    }
    islands.island_extra_iterations_.push_back(extra);
    islands.island_offsets_.push_back(islands.dynamic_bodies_.size());
    islands.contact_marks_.drain_into(islands.contact_edges_);
    islands.joint_marks_.drain_into(islands.joint_edges_);

    // The candidates the search did not reach fall asleep.
    bool fell_asleep = false;
    for (const RigidBodyHandle handle : islands.sleep_candidates_) {
        RigidBody& body = bodies.index_mut_internal(handle);
        if (body.sleep_state.sleeping) {
            body.sleep();
            fell_asleep = true;
        }
    }
    // An empty first island comes of roots skipped before the first body (fixed or disabled ones
    // still in the list), which the list this search made no longer holds: a search of that list
    // would not make it again.
    const bool empty_first_island = islands.island_offsets_.size() > 2 && islands.island_offsets_[1] == 0;
    islands.islands_reusable_ = !fell_asleep && !moving_kinematic && !any_multibody && !empty_first_island;
    islands.offsets_in_list_order_ = true;
}

// The pairs carry their colliders' parents: the colliders themselves are not read.
void update_active_set_with_contacts(IslandManager& islands, Real dt, Real length_unit, RigidBodySet& bodies,
                                     const ColliderSet& /*colliders*/, const NarrowPhase& narrow_phase,
                                     const ImpulseJointSet& impulse_joints, const MultibodyJointSet& multibody_joints,
                                     std::size_t min_island_size) {
    IslandSearch{islands, bodies, narrow_phase, impulse_joints, multibody_joints}.run(dt, length_unit, min_island_size);
}

}  // namespace dravik2d
