#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dravik2d/src/data/arena.hpp"
#include "dravik2d/src/data/body_link.hpp"
#include "dravik2d/src/data/coarena.hpp"
#include "dravik2d/src/data/edit_stamp.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/data/interaction_graph.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"

namespace dravik2d {

// The store of impulse joints: joints between free bodies, solved as velocity constraints.
// Each joint is an edge of a graph whose nodes are the bodies that have (or had) a joint; a
// handle's slot holds its edge's position, which a removal may move.
class ImpulseJointSet {
public:
    using JointGraph = InteractionGraph<RigidBodyHandle, ImpulseJoint>;

    ImpulseJointSet();

    // Joins body 1 and body 2. Takes a joint kind, a builder or joint data. None, and nothing
    // stored, when either body handle is stale: such a joint could never be solved. With
    // `wake_up` both bodies are queued for waking.
    std::optional<ImpulseJointHandle> insert(const RigidBodySet& bodies, RigidBodyHandle body1, RigidBodyHandle body2,
                                             GenericJoint joint, bool wake_up);

    // The removed joint; none for a stale handle. The bodies keep their graph nodes.
    std::optional<ImpulseJoint> remove(ImpulseJointHandle handle, bool wake_up);

    // Removes every joint of a removed body, and its node, queueing both bodies of each joint
    // for waking; returns the removed handles in attached order.
    std::vector<ImpulseJointHandle> remove_joints_attached_to_rigid_body(RigidBodyHandle body);

    // Null for a stale handle; `get_mut` wakes nothing.
    const ImpulseJoint* get(ImpulseJointHandle handle) const;
    ImpulseJoint* get_mut(ImpulseJointHandle handle);
    // The set at its count of insertions, removals and write accesses (`get_mut`,
    // `map_attached_joints_mut`, `joint_graph_mut`): while it stands, every joint and the graph
    // are as they were.
    EditStamp edit_stamp() const { return {this, edits_}; }
    bool contains(ImpulseJointHandle handle) const { return joint_edges_.contains(handle.index); }
    std::size_t len() const { return joint_edges_.len(); }
    bool is_empty() const { return joint_edges_.is_empty(); }

    // The first joint the graph finds between the two bodies, in either direction; null when
    // there is none.
    const ImpulseJoint* joints_between(RigidBodyHandle body1, RigidBodyHandle body2) const;

    // Calls f(body1, body2, handle, joint) for every joint of the body: the joints it is body 1
    // of, then those it is body 2 of.
    template <class F>
    void attached_joints(RigidBodyHandle body, F&& f) const {
        const auto node = node_of(body);
        if (!node) return;
        joint_graph_.interactions_with(*node, [&](RigidBodyHandle b1, RigidBodyHandle b2, const ImpulseJoint& j) {
            f(b1, b2, j.handle, j);
        });
    }
    // The same, for the joints whose state is `Enabled`.
    template <class F>
    void attached_enabled_joints(RigidBodyHandle body, F&& f) const {
        attached_joints(body, [&](RigidBodyHandle b1, RigidBodyHandle b2, ImpulseJointHandle h, const ImpulseJoint& j) {
            if (j.data.is_enabled()) f(b1, b2, h, j);
        });
    }
    // Fills `links` with one entry per joint edge, at the edge's position, followed when the
    // joint is enabled. `get_mut` may switch a joint on or off unseen, so the copy holds only
    // until the next change to the set. Tells whether any entry differs from what `links` held.
    // `copied`: when it names this set at its current edit count, `links` holds that copy already
    // and is left as it is; it is set to the copy made.
    bool copy_links(std::vector<BodyLink>& links, EditStamp& copied) const;
    // For every enabled joint of the body, in the order of `attached_enabled_joints`: calls
    // on_edge(its edge), then f(slot) with the slot of the joint's other body; reads `links`,
    // fresh from `copy_links`, instead of the edges.
    template <class OnEdge, class F>
    void enabled_neighbors(std::span<const BodyLink> links, RigidBodyHandle body, OnEdge&& on_edge, F&& f) const {
        const auto node = node_of(body);
        if (!node || *node >= joint_graph_.graph.node_count()) return;
        for_each_linked_body(links, joint_graph_.graph.raw_nodes()[*node].first_edge, on_edge, f);
    }
    // Calls f(joint) for writing on every joint of the body.
    template <class F>
    void map_attached_joints_mut(RigidBodyHandle body, F&& f) {
        ++edits_;
        const auto node = node_of(body);
        if (!node) return;
        joint_graph_.interactions_with_mut(*node, [&](RigidBodyHandle, RigidBodyHandle, EdgeIndex, ImpulseJoint& j) {
            f(j);
        });
    }

    // Fills out[i], for each of the island manager's islands, with the edge positions of the
    // joints to solve in island i: enabled, with at least one dynamic body and no sleeping one.
    void select_active_interactions(const IslandManager& islands, const RigidBodySet& bodies,
                                    std::vector<std::vector<EdgeIndex>>& out) const;
    // The same for `island_count` islands.
    void select_active_interactions(std::size_t island_count, const RigidBodySet& bodies,
                                    std::vector<std::vector<EdgeIndex>>& out) const;

    // Bodies to wake at the next step.
    std::span<const RigidBodyHandle> to_wake_up() const { return to_wake_up_; }
    // Hands the wake-up list to the step, leaving it empty; both lists keep their storage.
    void take_wake_up(std::vector<RigidBodyHandle>& into);

    // The solver reads and writes the joints through the graph's edge list.
    const JointGraph& joint_graph() const { return joint_graph_; }
    // Each body's node by body slot (`GRAPH_END` for none); read by the world validator.
    const Coarena<NodeIndex>& body_nodes() const { return body_nodes_; }
    JointGraph& joint_graph_mut() {
        ++edits_;
        return joint_graph_;
    }
    // The edges for the solver, which writes back only the joints' impulses: no edit.
    std::span<Edge<ImpulseJoint>> edges_for_impulses() { return joint_graph_.graph.raw_edges_mut(); }

private:
    // The body's node; none when it has none.
    // Inline: the island search and the narrow phase ask it for every body and pair.
    std::optional<NodeIndex> node_of(RigidBodyHandle body) const {
        const NodeIndex* node = body_nodes_.get(body.index);
        if (node == nullptr || *node == GRAPH_END) return std::nullopt;
        return *node;
    }
    NodeIndex ensure_node(RigidBodyHandle body);
    // Removes the edge at `pos` and re-points the joint that moved into its place.
    ImpulseJoint remove_edge_at(EdgeIndex pos);

    Coarena<NodeIndex> body_nodes_;
    Arena<EdgeIndex> joint_edges_;
    JointGraph joint_graph_;
    std::vector<RigidBodyHandle> to_wake_up_;
    std::uint64_t edits_ = 0;
};

}  // namespace dravik2d
