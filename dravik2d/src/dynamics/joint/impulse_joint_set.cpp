/*
 * Implements the impulse joint store. Joints are edges of an interaction graph whose nodes are
 * bodies. joint_edges_ maps each handle to its edge's current position, and body_nodes_ maps a
 * body slot to its node. Removals re-point these maps when the graph moves another edge or node
 * into the freed position. Every change bumps edits_ so that older edit stamps no longer match.
 * Per-step helpers sort enabled joints into islands and copy the edge chains that
 * enabled_neighbors walks.
 */
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"

#include <tuple>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

ImpulseJointSet::ImpulseJointSet()
    : joint_edges_(Arena<EdgeIndex>::with_capacity(4)), joint_graph_(JointGraph::with_capacity(10, 10)) {}

NodeIndex ImpulseJointSet::ensure_node(RigidBodyHandle body) {
    // A body slot with no node reads GRAPH_END, whether the slot was created here or left by an
    // earlier removal.
    NodeIndex& node = body_nodes_.ensure_element_exists(body.index, GRAPH_END);
    // A node is added only once per body, so later joints on the same body share it.
    if (node == GRAPH_END) node = joint_graph_.add_node(body);
    return node;
}

std::optional<ImpulseJointHandle> ImpulseJointSet::insert(const RigidBodySet& bodies, RigidBodyHandle body1,
                                                         RigidBodyHandle body2, GenericJoint joint, bool wake_up) {
    // Checked before any change, so a stale body handle leaves the set and its edit count
    // untouched.
    if (!bodies.contains(body1) || !bodies.contains(body2)) return std::nullopt;
    ++edits_;
    // The slot is reserved with a placeholder because the edge position is known only after
    // add_edge; it is overwritten below.
    const ImpulseJointHandle handle(joint_edges_.insert(0));
    const NodeIndex node1 = ensure_node(body1);
    const NodeIndex node2 = ensure_node(body2);
    // The joint stores its own handle so that remove_edge_at can find its slot when this edge is
    // moved.
    const EdgeIndex edge = joint_graph_.add_edge(node1, node2, ImpulseJoint{std::move(joint), body1, body2, handle, {}});
    joint_edges_.index_mut(handle.index) = edge;
    if (wake_up) {
        to_wake_up_.push_back(body1);
        to_wake_up_.push_back(body2);
    }
    return handle;
}

ImpulseJoint ImpulseJointSet::remove_edge_at(EdgeIndex pos) {
    ImpulseJoint removed = std::move(*joint_graph_.graph.remove_edge(pos));
    // Any edge now at pos was moved there by the removal; null means no edge took its place.
    if (const ImpulseJoint* moved = joint_graph_.graph.edge_weight(pos)) joint_edges_.index_mut(moved->handle.index) = pos;
    return removed;
}

std::optional<ImpulseJoint> ImpulseJointSet::remove(ImpulseJointHandle handle, bool wake_up) {
    const std::optional<EdgeIndex> pos = joint_edges_.remove(handle.index);
    if (!pos || *pos >= joint_graph_.graph.edge_count()) return std::nullopt;
    ++edits_;
    if (wake_up) {
        // Endpoints are read before the edge is removed, since they are gone afterwards.
        const auto [source, target] = *joint_graph_.graph.edge_endpoints(*pos);
        to_wake_up_.push_back(*joint_graph_.graph.node_weight(source));
        to_wake_up_.push_back(*joint_graph_.graph.node_weight(target));
    }
    return remove_edge_at(*pos);
}

std::vector<ImpulseJointHandle> ImpulseJointSet::remove_joints_attached_to_rigid_body(RigidBodyHandle body) {
    const std::optional<NodeIndex> node = body_nodes_.remove(body.index, GRAPH_END);
    // GRAPH_END means the body had a slot but never a node, so there are no joints to remove.
    if (!node || *node == GRAPH_END) return {};
    ++edits_;

    // Handles are collected first, since removing edges during the walk would move edges under it.
    std::vector<std::tuple<RigidBodyHandle, RigidBodyHandle, ImpulseJointHandle>> attached;
    joint_graph_.interactions_with(*node, [&](RigidBodyHandle b1, RigidBodyHandle b2, const ImpulseJoint& j) {
        attached.emplace_back(b1, b2, j.handle);
    });
    std::vector<ImpulseJointHandle> removed;
    removed.reserve(attached.size());
    for (const auto& [body1, body2, handle] : attached) {
        removed.push_back(handle);
        const std::optional<EdgeIndex> pos = joint_edges_.remove(handle.index);
        // Every attached joint's handle must still be in joint_edges_; a miss means the two maps
        // disagree, which is fatal.
        if (!pos) vistel2d::fatal("No element at index");
        remove_edge_at(*pos);
        // Both bodies are always queued here; there is no wake_up flag.
        to_wake_up_.push_back(body1);
        to_wake_up_.push_back(body2);
    }
    // If removing the node moved another body's node into this index, that body's slot is pointed
    // at the new index.
    if (const auto moved = joint_graph_.remove_node(*node)) body_nodes_.insert(moved->index, *node);
    return removed;
}

const ImpulseJoint* ImpulseJointSet::get(ImpulseJointHandle handle) const {
    const EdgeIndex* pos = joint_edges_.get(handle.index);
    return pos == nullptr ? nullptr : joint_graph_.graph.edge_weight(*pos);
}

ImpulseJoint* ImpulseJointSet::get_mut(ImpulseJointHandle handle) {
    const EdgeIndex* pos = joint_edges_.get(handle.index);
    // Any write access counts as an edit, since the caller may change the joint unseen; a stale
    // handle counts nothing.
    if (pos != nullptr) ++edits_;
    return pos == nullptr ? nullptr : joint_graph_.graph.edge_weight_mut(*pos);
}

const ImpulseJoint* ImpulseJointSet::joints_between(RigidBodyHandle body1, RigidBodyHandle body2) const {
    const auto node1 = node_of(body1);
    const auto node2 = node_of(body2);
    if (!node1 || !node2) return nullptr;
    const auto edge = joint_graph_.graph.find_edge(*node1, *node2);
    return edge ? joint_graph_.graph.edge_weight(*edge) : nullptr;
}

namespace {

// Appends joint i to the list of its island when it is to be solved: enabled, between enabled
// bodies, with a dynamic body and no sleeping one.
void select_joint(std::span<const Edge<ImpulseJoint>> edges, std::size_t i, std::size_t island_count,
                  const RigidBodySet& bodies, std::vector<std::vector<EdgeIndex>>& out) {
    const ImpulseJoint& joint = vistel2d::checked_at(edges, i).weight;
    const RigidBody& b1 = bodies.index(joint.body1);
    const RigidBody& b2 = bodies.index(joint.body2);
    if (!joint.data.is_enabled()) return;
    const bool dynamic1 = b1.body_type == RigidBodyType::Dynamic;
    const bool dynamic2 = b2.body_type == RigidBodyType::Dynamic;
    // Only a dynamic body's sleep counts; a sleeping non-dynamic body does not keep the joint out.
    const bool asleep = (dynamic1 && b1.sleep_state.sleeping) || (dynamic2 && b2.sleep_state.sleeping);
    // A joint may be enabled while a body is disabled (made then, or switched on by the user):
    // the body is in no island.
    const bool bodies_enabled = b1.enabled & b2.enabled;
    // A joint between two non-dynamic bodies has nothing to solve.
    if ((!dynamic1 && !dynamic2) || asleep || !bodies_enabled) return;
    // Body 1's island is used when it is dynamic; otherwise body 2's, which the check above proves
    // dynamic.
    const std::size_t island = dynamic1 ? b1.island.island_id : b2.island.island_id;
    // A body whose island id is past the island count is fatal, never written out of range.
    if (island >= island_count) vistel2d::fatal_index(island, island_count);
    out[island].push_back(static_cast<EdgeIndex>(i));
}

void clear_islands(std::size_t island_count, std::vector<std::vector<EdgeIndex>>& out) {
    // out must already hold one list per island and is never grown here; with zero islands nothing
    // is checked or cleared.
    if (out.size() < island_count) vistel2d::fatal_index(island_count - 1, out.size());
    // Lists past island_count are left as they are.
    for (std::size_t i = 0; i < island_count; ++i) out[i].clear();
}

}  // namespace

// A joint to solve touches an awake dynamic body, whose enabled joints the island search listed:
// only those are looked at, in edge order.
void ImpulseJointSet::select_active_interactions(const IslandManager& islands, const RigidBodySet& bodies,
                                                 std::vector<std::vector<EdgeIndex>>& out) const {
    const std::size_t island_count = islands.num_islands();
    clear_islands(island_count, out);
    const auto edges = joint_graph_.graph.raw_edges();
    // Only the edge positions listed by the island manager are visited, so each must index
    // raw_edges.
    for (const EdgeIndex i : islands.joint_edges()) select_joint(edges, i, island_count, bodies, out);
}

void ImpulseJointSet::select_active_interactions(std::size_t island_count, const RigidBodySet& bodies,
                                                 std::vector<std::vector<EdgeIndex>>& out) const {
    clear_islands(island_count, out);
    const auto edges = joint_graph_.graph.raw_edges();
    // With no island manager, every edge is scanned.
    for (std::size_t i = 0; i < edges.size(); ++i) select_joint(edges, i, island_count, bodies, out);
}

// A body's node holds its handle, so the other body of a joint is the target's body on the
// outgoing list and the source's on the incoming one.
bool ImpulseJointSet::copy_links(std::vector<BodyLink>& links, EditStamp& copied) const {
    const auto edges = joint_graph_.graph.raw_edges();
    // A matching stamp is enough only when the sizes also agree; a size mismatch forces a rebuild.
    if (copied == edit_stamp() && links.size() == edges.size()) return false;
    copied = edit_stamp();
    const auto nodes = joint_graph_.graph.raw_nodes();
    // A change in length alone already counts as a change.
    bool changed = links.size() != edges.size();
    links.resize(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Edge<ImpulseJoint>& edge = edges[e];
        const bool enabled = edge.weight.data.is_enabled();
        // Storing each edge's next_edge lets enabled_neighbors follow a node's chain from its
        // first_edge through links alone.
        changed |= replace_link(links, e,
                                BodyLink{edge.next_edge, edge.source() == edge.target(), enabled, {enabled, enabled},
                                         {nodes[edge.source()].weight.index.slot, nodes[edge.target()].weight.index.slot}});
    }
    return changed;
}

void ImpulseJointSet::take_wake_up(std::vector<RigidBodyHandle>& into) {
    into.clear();
    // Clearing first and then swapping trades buffers, so to_wake_up_ ends empty and nothing is
    // allocated.
    into.swap(to_wake_up_);
}

}  // namespace dravik2d
