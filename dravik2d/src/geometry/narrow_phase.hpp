#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dravik2d/src/data/body_link.hpp"
#include "dravik2d/src/data/coarena.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/data/interaction_graph.hpp"
#include "dravik2d/src/utils/block_list.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/broad_phase.hpp"
#include "dravik2d/src/geometry/collider_pair.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/contact_pair.hpp"
#include "dravik2d/src/geometry/contact_storage_pool.hpp"
#include "dravik2d/src/geometry/event_handler_interface.hpp"
#include "dravik2d/src/geometry/manifold_dispatchers.hpp"
#include "dravik2d/src/geometry/physics_hooks_interface.hpp"
#include "dravik2d/src/geometry/world_parts.hpp"

namespace dravik2d {

// Where a collider sits in the narrow phase's two graphs; NO_NODE where it has no node yet.
struct ColliderGraphIndices {
    static constexpr NodeIndex NO_NODE = 0xFFFFFFFFu;

    NodeIndex contact_graph_index = NO_NODE;
    NodeIndex intersection_graph_index = NO_NODE;

    constexpr bool operator==(const ColliderGraphIndices&) const = default;
};

// Which graph `NarrowPhase::remove_pair` takes a pair out of.
enum class PairRemovalMode : std::uint8_t {
    ContactGraphOnly = 0,
    IntersectionGraphOnly = 1,
    // The intersection graph when either collider is a sensor, the contact graph otherwise.
    BySensorFlags = 2,
};

// Turns the broad phase's candidate pairs into contacts. Its contact graph holds a `ContactPair`
// per pair of non-sensor colliders, its intersection graph an `IntersectionPair` per pair with a
// sensor; both graphs' nodes are collider handles. Pairs persist from step to step with their
// manifolds, solver contacts and workspaces, and are updated only when one of their colliders
// changed.
//
// The step calls, per collision detection: `handle_user_changes` (first detection of a step only),
// `register_pairs` with the broad phase's events, `compute_contacts`, `compute_intersections`;
// after the islands are built, `select_active_contacts`. An island manager given as null wakes
// no body.
class NarrowPhase final : public BroadPhasePairTable {
public:
    // Pairs are added during steps: their edges sit in blocks that never move, so that a growing
    // pile's pairs do not all move to fresh pages in one step. A block of 256 contact edges is 24 KiB:
    // the last block's unused room stays small where a burst of pairs peaks.
    static constexpr std::size_t PAIR_BLOCK = 256;
    using ContactGraph =
        InteractionGraph<ColliderHandle, ContactPair, BlockStore<Edge<ContactPair>, PAIR_BLOCK>>;
    using IntersectionGraph =
        InteractionGraph<ColliderHandle, IntersectionPair, BlockStore<Edge<IntersectionPair>, PAIR_BLOCK>>;

    // Both graphs empty, with a new default dispatcher shared by every pair.
    NarrowPhase();

    // Forgets the removed colliders (ending their open pairs with REMOVED events and waking the
    // bodies they touched), then re-files the pairs of colliders whose sensor flag changed into
    // the graph that now fits them.
    void handle_user_changes(IslandManager* islands, std::span<const ColliderHandle> modified,
                             std::span<const ColliderHandle> removed, const ColliderSet& colliders,
                             RigidBodySet& bodies, EventHandler& events);

    // Each event in order: `remove_pair` (sensor flags decide the graph) or `add_pair`.
    void register_pairs(IslandManager* islands, const ColliderSet& colliders, RigidBodySet& bodies,
                        std::span<const BroadPhasePairEvent> pair_events, EventHandler& events);

    // A new record for the pair, unless it exists already, a collider is gone or both colliders
    // share their parent body.
    void add_pair(const ColliderSet& colliders, ColliderPair pair);
    // Drops the pair's record; an active contact pair wakes its bodies and ends with an End event
    // (when asked for), an intersecting one likewise.
    void remove_pair(IslandManager* islands, const ColliderSet& colliders, RigidBodySet& bodies, ColliderPair pair,
                     EventHandler& events, PairRemovalMode mode);

    // Brings the manifolds and solver contacts of every contact pair with a changed collider up to
    // date, filtering by joints, body types, groups and hooks; raises Begin and End events.
    // Reads the world's bodies, colliders and joints.
    void compute_contacts(Real prediction_distance, Real dt, const WorldPartsView& world,
                          std::span<const ColliderHandle> modified, PhysicsHooks& hooks, EventHandler& events);
    // The same for the intersection pairs: whether the shapes overlap.
    void compute_intersections(const RigidBodySet& bodies, const ColliderSet& colliders,
                               std::span<const ColliderHandle> modified, PhysicsHooks& hooks, EventHandler& events);

    // The manifolds the solver must handle in the islands of the last island update: with
    // impulses, with solver contacts, with a dynamic body and no sleeping one, among the pairs the
    // update listed (`IslandManager::contact_edges`) and still in place. Replaces `out_pairs` by
    // the contact-graph edge of each pair with such a manifold and `out_manifolds` by those
    // manifolds, and appends each manifold's position there to the list of its island in
    // `out_island_manifolds`, whose first `islands.num_islands()` lists are emptied first (fewer
    // lists is fatal).
    void select_active_contacts(const IslandManager& islands, const RigidBodySet& bodies,
                                std::vector<std::uint32_t>& out_pairs, std::vector<ContactManifold*>& out_manifolds,
                                std::vector<std::vector<std::size_t>>& out_island_manifolds);

    // The record of the two colliders' pair, in either order; null when there is none.
    const ContactPair* contact_pair(ColliderHandle collider1, ColliderHandle collider2) const;
    // Whether either graph holds the pair: a stop of any other pair would end nothing.
    bool holds_pair(ColliderHandle collider1, ColliderHandle collider2) const override;
    // Whether the two colliders' shapes intersected at the last update; none without a pair.
    std::optional<bool> intersection_pair(ColliderHandle collider1, ColliderHandle collider2) const;
    // The same with colliders named by slot, whatever their generation.
    const ContactPair* contact_pair_unknown_gen(std::uint32_t slot1, std::uint32_t slot2) const;
    std::optional<bool> intersection_pair_unknown_gen(std::uint32_t slot1, std::uint32_t slot2) const;

    // Calls f(collider1, collider2, pair) for every contact pair of the collider: those it is
    // collider 1 of, then those it is collider 2 of.
    template <class F>
    void contact_pairs_with(ColliderHandle collider, F&& f) const {
        const ColliderGraphIndices* indices = graph_indices_.get(collider.index);
        if (indices == nullptr) return;
        contact_graph_.interactions_with(indices->contact_graph_index, f);
    }

    // Fills `links` with one entry per contact pair, at the pair's position, followed towards a
    // parent when the pair has solver contacts. Holds until the pairs change. Rewrites
    // `body_nodes`, by body slot, with the node each parent's binding edges start from.
    void copy_solver_contact_links(std::vector<ContactLink>& links, std::vector<NodeIndex>& body_nodes) const;

    // For every contact pair of the collider that has solver contacts, in the order of
    // `contact_pairs_with`: calls f(its edge, the slot of the other collider's parent or
    // ContactLink::NO_BODY). Reads `links`, fresh from `copy_solver_contact_links`, none of the
    // colliders.
    template <class F>
    void solver_contact_neighbors(std::span<const ContactLink> links, ColliderHandle collider, F&& f) const {
        const ColliderGraphIndices* indices = graph_indices_.get(collider.index);
        if (indices == nullptr) return;
        const NodeIndex node = indices->contact_graph_index;
        const std::span<const Node<ColliderHandle>> nodes = contact_graph_.graph.raw_nodes();
        if (node >= nodes.size()) return;
        for_each_linked_body(links, nodes[node].first_edge, f);
    }

    // Counts the changes to what binds bodies through contacts: a pair gaining or losing its
    // solver contacts, the parents of a pair with solver contacts changing, such a pair removed,
    // a collider's node removed. While it stands, the pairs with solver contacts are the same
    // edges, with the same parents, in the same order in every node's lists; their positions
    // may still move when other pairs are removed.
    std::uint64_t binding_changes() const { return binding_changes_; }
    // Counts the other changes to what the contact selection reads of the pairs with solver
    // contacts: whether they compute impulses, where their manifolds lie, which of several hold
    // solver contacts.
    std::uint64_t selection_changes() const { return selection_changes_; }

    // Where a collider sits in the graphs; null when no pair ever named it.
    const ColliderGraphIndices* graph_indices(ColliderHandle collider) const {
        return graph_indices_.get(collider.index);
    }
    // Every collider's entry, by collider slot; read by the world validator.
    const Coarena<ColliderGraphIndices>& all_graph_indices() const { return graph_indices_; }
    const ContactGraph& contact_graph() const { return contact_graph_; }
    const IntersectionGraph& intersection_graph() const { return intersection_graph_; }
    // The one dispatcher every pair is updated with.
    const std::shared_ptr<const PersistentQueryDispatcher>& query_dispatcher() const { return query_dispatcher_; }

private:
    // `holds_pair` past the filters, kept out of line so that the common "no" stays short.
    [[gnu::noinline]] bool holds_pair_slow(const ColliderGraphIndices& indices1,
                                           const ColliderGraphIndices& indices2) const;
    void forget_removed_collider(IslandManager* islands, const ColliderGraphIndices& indices,
                                 const ColliderSet& colliders, RigidBodySet& bodies, EventHandler& events);
    // Records `node` as the graph position of the collider that moved there.
    void renumber_moved_node(std::optional<ColliderHandle> moved, NodeIndex node, bool contact_graph);

    ContactGraph contact_graph_;
    IntersectionGraph intersection_graph_;
    Coarena<ColliderGraphIndices> graph_indices_;
    std::shared_ptr<const PersistentQueryDispatcher> query_dispatcher_;
    // The storage of removed pairs' manifold and solver-contact lists, for new pairs.
    ContactStoragePool contact_storage_;
    // Pairs that change graph because a collider's sensor flag changed; kept for its storage.
    std::vector<std::pair<ColliderPair, PairRemovalMode>> pairs_to_refile_;
    std::uint64_t binding_changes_ = 0;
    std::uint64_t selection_changes_ = 0;
};

}  // namespace dravik2d
