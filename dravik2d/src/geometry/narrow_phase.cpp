// The narrow phase's pair bookkeeping: pairs added and removed as the broad phase reports them,
// colliders removed or turned into sensors, and the pair lookups.

#include "dravik2d/src/geometry/narrow_phase.hpp"

#include <type_traits>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Both colliders hang on one body: its own colliders never collide.
bool share_parent_body(const Collider& c1, const Collider& c2) {
    // A collider without a parent never counts as sharing a body, so two parentless colliders
    // still pair. Only equal parent handles count.
    return c1.parent && c2.parent && c1.parent->handle == c2.parent->handle;
}

// Wakes the collider's parent; nothing for a collider that is gone or has no parent.
void wake_parent(IslandManager& islands, RigidBodySet& bodies, const ColliderSet& colliders, ColliderHandle handle) {
    // A null result from `get` means the handle no longer names a collider, so the call does
    // nothing for it.
    const Collider* collider = colliders.get(handle);
    if (collider != nullptr && collider->parent) islands.wake_up(bodies, collider->parent->handle, true);
}

// The collider's node in a graph, added when it has none.
template <class Graph>
NodeIndex ensure_node(Graph& graph, NodeIndex& index, ColliderHandle handle) {
    // NO_NODE marks a collider that is not yet in this graph. The new node is written back through
    // the reference, so the collider's entry in the index table records it.
    if (index == ColliderGraphIndices::NO_NODE) index = graph.add_node(handle);
    return index;
}

// Adds the edge 1 → 2 with the record `make()` returns, unless the two nodes are joined either
// way (then no record is made).
template <class Graph, class Make>
void add_edge_once(Graph& graph, NodeIndex node1, NodeIndex node2, Make&& make) {
    // The record factory runs only when no edge is found. A repeated PairAdded event therefore
    // builds no second record and, for contacts, takes no manifold storage from the pool.
    if (!graph.graph.find_edge(node1, node2)) graph.add_edge(node1, node2, make());
}

// The record joining the two colliders' nodes of one graph, in either direction; null when
// either collider has no entry or the nodes are not joined.
template <class Graph>
const auto* pair_between(const Graph& graph, const ColliderGraphIndices* indices1, const ColliderGraphIndices* indices2,
                         NodeIndex ColliderGraphIndices::*node) {
    using Record = std::remove_cvref_t<decltype(*graph.graph.edge_weight(0))>;
    // The cast gives this return the same pointer type as the one below, so the deduced `auto`
    // return type agrees.
    if (indices1 == nullptr || indices2 == nullptr) return static_cast<const Record*>(nullptr);
    // `node` is a pointer to member. It lets the same lookup read either the contact-graph index
    // or the intersection-graph index of each entry.
    const auto edge = graph.graph.find_edge(indices1->*node, indices2->*node);
    return edge ? graph.graph.edge_weight(*edge) : nullptr;
}

// The result has three states: nullopt when no intersection pair is held, otherwise the pair's
// stored `intersecting` flag.
std::optional<bool> intersecting(const IntersectionPair* pair) {
    if (pair == nullptr) return std::nullopt;
    return pair->intersecting;
}

}  // namespace

// Both graphs start with small initial capacities (10, 10). The query dispatcher is the default
// one, held through a shared pointer to const.
NarrowPhase::NarrowPhase()
    : contact_graph_(ContactGraph::with_capacity(10, 10)),
      intersection_graph_(IntersectionGraph::with_capacity(10, 10)),
      query_dispatcher_(std::make_shared<const DefaultPersistentQueryDispatcher>()) {}

// Removing a node can move another collider's node into the freed index and report that collider
// as `moved`. Its entry must then be set to `node`, or it would keep pointing at an index that no
// longer holds it.
void NarrowPhase::renumber_moved_node(std::optional<ColliderHandle> moved, NodeIndex node, bool contact_graph) {
    if (!moved) return;
    ColliderGraphIndices* indices = graph_indices_.get_mut(moved->index);
    // A collider whose node sits in a graph always has an entry, so a missing entry means the
    // tables disagree, and that is fatal.
    if (indices == nullptr) vistel2d::fatal("internal error: entered unreachable code");
    (contact_graph ? indices->contact_graph_index : indices->intersection_graph_index) = node;
}

// Events and wake-ups are produced while the collider's nodes still exist, because
// `interactions_with` walks their edges. The nodes are removed only afterwards.
void NarrowPhase::forget_removed_collider(IslandManager* islands, const ColliderGraphIndices& indices,
                                          const ColliderSet& colliders, RigidBodySet& bodies, EventHandler& events) {
    // Every pair of the collider ends; the bodies it touched lose a support and wake up. No
    // COLLISION_EVENTS check: a pair with an open Begin always gets its End.
    contact_graph_.interactions_with(
        indices.contact_graph_index, [&](ColliderHandle c1, ColliderHandle c2, const ContactPair& pair) {
            // Callers that pass no island manager get the end events but no wake-ups.
            if (islands != nullptr) {
                wake_parent(*islands, bodies, colliders, c1);
                wake_parent(*islands, bodies, colliders, c2);
            }
            // The end event is keyed on an emitted start event, not on the current event flags, so
            // every reported Begin is closed even if events were later turned off.
            if (pair.start_event_emitted) {
                events.handle_collision_event(bodies, colliders,
                                              CollisionEvent::end(c1, c2, CollisionEventFlags::REMOVED), &pair);
            }
        });
    intersection_graph_.interactions_with(
        indices.intersection_graph_index, [&](ColliderHandle c1, ColliderHandle c2, const IntersectionPair& pair) {
            if (pair.start_event_emitted) {
                events.handle_collision_event(
                    bodies, colliders,
                    CollisionEvent::end(c1, c2, CollisionEventFlags::REMOVED | CollisionEventFlags::SENSOR), nullptr);
            }
        });

    // Each removal may renumber one other collider's node, and that collider's entry is updated
    // before the next graph is touched.
    if (indices.intersection_graph_index != ColliderGraphIndices::NO_NODE) {
        renumber_moved_node(intersection_graph_.remove_node(indices.intersection_graph_index),
                            indices.intersection_graph_index, false);
    }
    if (indices.contact_graph_index != ColliderGraphIndices::NO_NODE) {
        renumber_moved_node(contact_graph_.remove_node(indices.contact_graph_index), indices.contact_graph_index, true);
        // Removing a contact node counts as a binding change even when the node had no edges.
        ++binding_changes_;
    }
}

// Removals are processed before modifications. A handle that is both modified and removed then has
// no entry left and is skipped below.
void NarrowPhase::handle_user_changes(IslandManager* islands, std::span<const ColliderHandle> modified,
                                      std::span<const ColliderHandle> removed, const ColliderSet& colliders,
                                      RigidBodySet& bodies, EventHandler& events) {
    for (const ColliderHandle handle : removed) {
        // Taking the entry out of the table means a handle listed twice is forgotten only once,
        // because the second removal finds nothing.
        const std::optional<ColliderGraphIndices> indices = graph_indices_.remove(handle.index, ColliderGraphIndices{});
        if (indices) forget_removed_collider(islands, *indices, colliders, bodies, events);
    }

    // The refile list is a member, so it is emptied here to keep pairs from an earlier call from
    // being processed again.
    pairs_to_refile_.clear();
    for (const ColliderHandle handle : modified) {
        const Collider* collider = colliders.get(handle);
        if (collider == nullptr || !collider->changes.needs_narrow_phase_update()) continue;
        const ColliderGraphIndices* indices = graph_indices_.get(handle.index);
        // A collider that never entered a pair has no entry, so there is nothing to wake or refile
        // for it.
        if (indices == nullptr) continue;

        if (islands != nullptr) {
            // Only the collider's own body and the bodies of its contact-graph partners are woken.
            // Intersection partners are not woken.
            if (collider->parent) islands->wake_up(bodies, collider->parent->handle, true);
            contact_graph_.interactions_with(indices->contact_graph_index,
                                             [&](ColliderHandle c1, ColliderHandle c2, const ContactPair&) {
                                                 const ColliderHandle other = c1 == handle ? c2 : c1;
                                                 wake_parent(*islands, bodies, colliders, other);
                                             });
        }

        // Moved onto the body of a collider it pairs with (boxes that keep overlapping, as a
        // half-space's always do, are never reported again): the pair goes, as a pair of one body is
        // never added. Its contacts would push the body against itself, which drives it on.
        if (collider->changes.contains(ColliderChanges::PARENT) && collider->parent) {
            // A partner that is gone is treated as not sharing the body, so its pair is left for
            // the removal path to handle.
            const auto one_body = [&](ColliderHandle c1, ColliderHandle c2) {
                const Collider* other = colliders.get(c1 == handle ? c2 : c1);
                return other != nullptr && share_parent_body(*collider, *other);
            };
            contact_graph_.interactions_with(
                indices->contact_graph_index, [&](ColliderHandle c1, ColliderHandle c2, const ContactPair&) {
                    if (one_body(c1, c2)) {
                        // Fixing the mode here sends the removal to the contact graph whatever the
                        // sensor flags are now. The flags may already have changed this step.
                        pairs_to_refile_.emplace_back(ColliderPair{c1, c2}, PairRemovalMode::ContactGraphOnly);
                    }
                });
            intersection_graph_.interactions_with(
                indices->intersection_graph_index, [&](ColliderHandle c1, ColliderHandle c2, const IntersectionPair&) {
                    if (one_body(c1, c2)) {
                        pairs_to_refile_.emplace_back(ColliderPair{c1, c2}, PairRemovalMode::IntersectionGraphOnly);
                    }
                });
        }

        // Only a TYPE change can move a pair between graphs, so the rest of the loop handles the
        // collider turning into a sensor or back.
        if (!collider->changes.contains(ColliderChanges::TYPE)) continue;
        // A new sensor takes all of its contact pairs out of the contact graph, and `add_pair`
        // then files them in the intersection graph.
        if (collider->is_sensor) {
            contact_graph_.interactions_with(
                indices->contact_graph_index, [&](ColliderHandle c1, ColliderHandle c2, const ContactPair&) {
                    pairs_to_refile_.emplace_back(ColliderPair{c1, c2}, PairRemovalMode::ContactGraphOnly);
                });
        } else {
            intersection_graph_.interactions_with(
                indices->intersection_graph_index, [&](ColliderHandle c1, ColliderHandle c2, const IntersectionPair&) {
                    // A pair in which the partner is still a sensor already sits in the graph that
                    // fits it, so it is left alone.
                    if (!colliders.index(c1).is_sensor && !colliders.index(c2).is_sensor) {
                        pairs_to_refile_.emplace_back(ColliderPair{c1, c2}, PairRemovalMode::IntersectionGraphOnly);
                    }
                });
        }
    }

    // The old record ends with the usual events; the pair starts afresh in the graph that fits, or
    // not at all when its colliders now share a body.
    for (const auto& [pair, mode] : pairs_to_refile_) remove_pair(islands, colliders, bodies, pair, events, mode);
    // All removals finish before any re-add. A pair listed twice, once for PARENT and once for
    // TYPE, would otherwise be removed again after it was re-added. `add_pair` ignores the second
    // listing, and it drops pairs whose colliders now share a body.
    for (const auto& [pair, mode] : pairs_to_refile_) add_pair(colliders, pair);
}

void NarrowPhase::register_pairs(IslandManager* islands, const ColliderSet& colliders, RigidBodySet& bodies,
                                 std::span<const BroadPhasePairEvent> pair_events, EventHandler& events) {
    // Events are applied in the order given, so an add followed by a removal of the same pair
    // leaves nothing.
    for (const BroadPhasePairEvent& event : pair_events) {
        if (event.tag == BroadPhasePairEvent::Tag::PairAdded) {
            add_pair(colliders, event.pair);
        } else {
            // BySensorFlags picks the graph from the colliders' current sensor flags.
            remove_pair(islands, colliders, bodies, event.pair, events, PairRemovalMode::BySensorFlags);
        }
    }
}

void NarrowPhase::add_pair(const ColliderSet& colliders, ColliderPair pair) {
    const Collider* c1 = colliders.get(pair.collider1);
    const Collider* c2 = colliders.get(pair.collider2);
    // A pair whose collider is already gone, or whose colliders hang on one body, is never stored.
    // Nothing is created for it, not even index entries.
    if (c1 == nullptr || c2 == nullptr || share_parent_body(*c1, *c2)) return;

    // Entries are created for both slots if they are missing and are returned by reference, so
    // `ensure_node` can write their node indices.
    auto [indices1, indices2] =
        graph_indices_.ensure_pair_exists(pair.collider1.index, pair.collider2.index, ColliderGraphIndices{});
    // A single sensor is enough to send the pair to the intersection graph and keep it out of the
    // contact graph.
    if (c1->is_sensor || c2->is_sensor) {
        const NodeIndex node1 = ensure_node(intersection_graph_, indices1.intersection_graph_index, pair.collider1);
        const NodeIndex node2 = ensure_node(intersection_graph_, indices2.intersection_graph_index, pair.collider2);
        add_edge_once(intersection_graph_, node1, node2, [] { return IntersectionPair{}; });
    } else {
        const NodeIndex node1 = ensure_node(contact_graph_, indices1.contact_graph_index, pair.collider1);
        const NodeIndex node2 = ensure_node(contact_graph_, indices2.contact_graph_index, pair.collider2);
        add_edge_once(contact_graph_, node1, node2, [&] {
            ContactPair record(pair.collider1, pair.collider2);
            // The manifold storage comes from `contact_storage_` and goes back to it in
            // `remove_pair`.
            contact_storage_.fill(record.manifolds);
            return record;
        });
    }
}

void NarrowPhase::remove_pair(IslandManager* islands, const ColliderSet& colliders, RigidBodySet& bodies,
                              ColliderPair pair, EventHandler& events, PairRemovalMode mode) {
    const Collider* c1 = colliders.get(pair.collider1);
    const Collider* c2 = colliders.get(pair.collider2);
    if (c1 == nullptr || c2 == nullptr) return;
    const ColliderGraphIndices* indices1 = graph_indices_.get(pair.collider1.index);
    const ColliderGraphIndices* indices2 = graph_indices_.get(pair.collider2.index);
    // A pair whose collider has no entry was never stored, so there is nothing to remove and no
    // event to send.
    if (indices1 == nullptr || indices2 == nullptr) return;

    // The flags of both colliders are combined, so it is enough for either collider to ask for
    // collision events.
    const ActiveEvents pair_events = c1->active_events | c2->active_events;
    // For example, mode BySensorFlags with one sensor collider selects the intersection graph,
    // while ContactGraphOnly always selects the contact graph.
    const bool intersection = mode == PairRemovalMode::IntersectionGraphOnly ||
                              (mode == PairRemovalMode::BySensorFlags && (c1->is_sensor || c2->is_sensor));
    if (intersection) {
        const std::optional<IntersectionPair> removed =
            intersection_graph_.remove_edge(indices1->intersection_graph_index, indices2->intersection_graph_index);
        // A sensor end event needs the removed pair to be intersecting and at least one collider
        // to request collision events. A pair that is missing sends nothing.
        if (removed && removed->intersecting && pair_events.contains(ActiveEvents::COLLISION_EVENTS)) {
            events.handle_collision_event(
                bodies, colliders, CollisionEvent::end(pair.collider1, pair.collider2, CollisionEventFlags::SENSOR),
                nullptr);
        }
        return;
    }

    std::optional<ContactPair> removed =
        contact_graph_.remove_edge(indices1->contact_graph_index, indices2->contact_graph_index);
    if (!removed) return;
    // Losing a pair that fed the solver changes the constraints, so the counter is bumped.
    if (removed->has_solver_contact) ++binding_changes_;
    // Bodies are woken and the stop event sent only if the pair had an active contact. A pair
    // whose boxes overlapped without touching ends silently.
    if (removed->has_any_active_contact) {
        if (islands != nullptr) {
            wake_parent(*islands, bodies, colliders, pair.collider1);
            wake_parent(*islands, bodies, colliders, pair.collider2);
        }
        if (pair_events.contains(ActiveEvents::COLLISION_EVENTS)) removed->emit_stop_event(bodies, colliders, events);
    }
    // The manifolds go back to the pool along with the contact graph's edge count after this
    // removal.
    contact_storage_.recycle(removed->manifolds, contact_graph_.graph.edge_count());
}

// Returns null if either collider has no entry or the two are not joined in the contact graph.
const ContactPair* NarrowPhase::contact_pair(ColliderHandle collider1, ColliderHandle collider2) const {
    return pair_between(contact_graph_, graph_indices_.get(collider1.index), graph_indices_.get(collider2.index),
                        &ColliderGraphIndices::contact_graph_index);
}

// The result is true if the pair is held in either graph.
bool NarrowPhase::holds_pair(ColliderHandle collider1, ColliderHandle collider2) const {
    const ColliderGraphIndices* indices1 = graph_indices_.get(collider1.index);
    const ColliderGraphIndices* indices2 = graph_indices_.get(collider2.index);
    if (indices1 == nullptr || indices2 == nullptr) return false;
    // The broad phase asks about every pair of boxes that move apart, and few of those are held:
    // the node filters answer most of them without walking an edge list.
    if (contact_graph_.graph.may_be_joined(indices1->contact_graph_index, indices2->contact_graph_index) ||
        intersection_graph_.graph.may_be_joined(indices1->intersection_graph_index,
                                                indices2->intersection_graph_index)) {
        // A false answer from the filters of both graphs is taken as final, and only a possible
        // match walks the edges.
        return holds_pair_slow(*indices1, *indices2);
    }
    return false;
}

// Checks the contact graph first, then the intersection graph, and stops at the first record
// found.
bool NarrowPhase::holds_pair_slow(const ColliderGraphIndices& indices1, const ColliderGraphIndices& indices2) const {
    return pair_between(contact_graph_, &indices1, &indices2, &ColliderGraphIndices::contact_graph_index) != nullptr ||
           pair_between(intersection_graph_, &indices1, &indices2, &ColliderGraphIndices::intersection_graph_index) !=
               nullptr;
}

// The result is nullopt for an unheld pair, which keeps it distinct from a held pair that is not
// intersecting.
std::optional<bool> NarrowPhase::intersection_pair(ColliderHandle collider1, ColliderHandle collider2) const {
    return intersecting(pair_between(intersection_graph_, graph_indices_.get(collider1.index),
                                     graph_indices_.get(collider2.index),
                                     &ColliderGraphIndices::intersection_graph_index));
}

// The lookup goes by slot alone, ignoring generations, so it finds the pair of whatever colliders
// occupy these slots now. The `.first` member of each result is the entry pointer.
const ContactPair* NarrowPhase::contact_pair_unknown_gen(std::uint32_t slot1, std::uint32_t slot2) const {
    return pair_between(contact_graph_, graph_indices_.get_unknown_gen(slot1).first,
                        graph_indices_.get_unknown_gen(slot2).first, &ColliderGraphIndices::contact_graph_index);
}

// Uses the same slot-only lookup as above, applied to the intersection graph, and returns the same
// three-state answer as `intersection_pair`.
std::optional<bool> NarrowPhase::intersection_pair_unknown_gen(std::uint32_t slot1, std::uint32_t slot2) const {
    return intersecting(pair_between(intersection_graph_, graph_indices_.get_unknown_gen(slot1).first,
                                     graph_indices_.get_unknown_gen(slot2).first,
                                     &ColliderGraphIndices::intersection_graph_index));
}

}  // namespace dravik2d
