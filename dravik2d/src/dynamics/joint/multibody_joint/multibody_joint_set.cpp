/*
 * Ties rigid bodies to multibody links through `body_links_`, whose entries hold a multibody arena
 * index and a link id, alongside a graph with an edge from each parent's node to its child's and a
 * queue of bodies to wake. Inserting a joint merges the child's multibody into the parent's (a
 * one-link multibody is made on demand) and renumbers the moved links. Removing one splits the
 * multibody and registers each piece again, unlinking pieces left with a single body. The entries,
 * link ids and graph nodes must be updated together. The queued bodies are handed out by
 * `take_wake_up`.
 */
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/base/log.hpp"

namespace dravik2d {

namespace {

constexpr std::string_view LOG_TARGET = "dravik2d::dynamics::joint::multibody_joint::multibody_joint_set";
// Passed to `fatal` where an entry that the surrounding code relies on is missing.
constexpr std::string_view UNWRAP_NONE = "called `Option::unwrap()` on a `None` value";

// Logs the reason as a warning and yields nullopt, so `insert_with` can return it directly.
std::nullopt_t refuse(std::string_view why) {
    vistel2d::log(vistel2d::LogLevel::Warn, LOG_TARGET, why);
    return std::nullopt;
}

void set_child_flag(RigidBodySet& bodies, RigidBodyHandle body, bool child) {
    // A stale handle is ignored.
    if (RigidBody* b = bodies.get_mut_internal(body)) b->multibody_child_link = child;
}

}  // namespace

MultibodyJointSet::MultibodyJointSet()
    : multibodies_(Arena<Multibody>::with_capacity(4)), link_graph_(LinkGraph::with_capacity(10, 10)) {}

// Fatal when the body has no entry; it is used only for bodies already registered.
MultibodyLinkId& MultibodyJointSet::entry_of(RigidBodyHandle body) {
    MultibodyLinkId* entry = body_links_.get_mut(body.index);
    if (entry == nullptr) vistel2d::fatal(UNWRAP_NONE);
    return *entry;
}

MultibodyLinkId MultibodyJointSet::ensure_link(RigidBodyHandle body) {
    if (const MultibodyLinkId* link = rigid_body_link(body)) return *link;
    // A body outside any multibody becomes link 0 of a new one-link multibody and gets its own
    // graph node.
    const MultibodyIndex index(multibodies_.insert(Multibody::with_root(body, true)));
    const MultibodyLinkId link{link_graph_.add_node(body), index, 0};
    body_links_.insert(body.index, link);
    return link;
}

std::optional<MultibodyJointHandle> MultibodyJointSet::insert(RigidBodySet& bodies, RigidBodyHandle parent,
                                                             RigidBodyHandle child, GenericJoint data,
                                                             bool wake_up) {
    return insert_with(bodies, parent, child, std::move(data), wake_up, false);
}

std::optional<MultibodyJointHandle> MultibodyJointSet::insert_kinematic(RigidBodySet& bodies, RigidBodyHandle parent,
                                                                       RigidBodyHandle child, GenericJoint data,
                                                                       bool wake_up) {
    return insert_with(bodies, parent, child, std::move(data), wake_up, true);
}

std::optional<MultibodyJointHandle> MultibodyJointSet::insert_with(RigidBodySet& bodies, RigidBodyHandle parent,
                                                                  RigidBodyHandle child, GenericJoint data,
                                                                  bool wake_up, bool kinematic) {
    const RigidBody* child_body = bodies.get(child);
    if (!bodies.contains(parent) || child_body == nullptr) return refuse("Multibody joint refused: a body handle is stale.");
    if (parent == child) return refuse("Multibody joint refused: a body cannot be its own parent.");
    if (child_body->body_type != RigidBodyType::Dynamic) {
        return refuse("Multibody joint refused: a link that is not a root must be dynamic.");
    }
    const MultibodyLinkId* child_link = rigid_body_link(child);
    const MultibodyLinkId* parent_link = rigid_body_link(parent);
    // A link has one parent, so the child must be a root or be in no multibody yet.
    if (child_link != nullptr && child_link->id != 0) return refuse("Multibody joint refused: the child already has a parent.");
    // Joining two links of one multibody would turn its tree into a loop.
    if (child_link != nullptr && parent_link != nullptr && child_link->multibody == parent_link->multibody) {
        return refuse("Multibody joint refused: both bodies are already in one multibody.");
    }

    MultibodyJoint joint = MultibodyJoint::new_(std::move(data), kinematic);
    // Refused limits are dropped before the joint enters the multibody.
    joint.drop_invalid_limits();
    const MultibodyLinkId parent_entry = ensure_link(parent);
    const MultibodyLinkId child_entry = ensure_link(child);
    std::optional<Multibody> child_mb = multibodies_.remove(child_entry.multibody.index);
    if (!child_mb) vistel2d::fatal(UNWRAP_NONE);
    Multibody& parent_mb = multibodies_.index_mut(parent_entry.multibody.index);
    // `append` puts the child's links after the parent's, so their ids start here. For example,
    // with 3 parent links and 2 child links, the moved ids become 3 and 4, and the loop rewrites
    // each entry.
    const std::size_t first_moved = parent_mb.links.size();
    parent_mb.append(std::move(*child_mb), parent_entry.id, std::move(joint));
    for (std::size_t k = first_moved; k < parent_mb.links.size(); ++k) {
        MultibodyLinkId& entry = entry_of(parent_mb.links[k].body);
        entry.multibody = parent_entry.multibody;
        entry.id = k;
    }
    // The handle is the child's body index: each child has exactly one joint to its parent.
    link_graph_.add_edge(parent_entry.graph_node, child_entry.graph_node, {});
    set_child_flag(bodies, child, true);
    if (wake_up) {
        to_wake_up_.push_back(parent);
        to_wake_up_.push_back(child);
    }
    return MultibodyJointHandle(child.index);
}

void MultibodyJointSet::unlink_body(RigidBodySet& bodies, RigidBodyHandle body) {
    const std::optional<MultibodyLinkId> entry = body_links_.remove(body.index, MultibodyLinkId{});
    if (!entry) vistel2d::fatal(UNWRAP_NONE);
    // Removing a node may move another node into the freed slot. The moved body's entry then takes
    // over the freed node id.
    if (const auto moved = link_graph_.remove_node(entry->graph_node)) entry_of(*moved).graph_node = entry->graph_node;
    set_child_flag(bodies, body, false);
}

void MultibodyJointSet::register_links(RigidBodySet& bodies, const Multibody& mb, MultibodyIndex index) {
    for (const MultibodyLink& link : mb.links) {
        MultibodyLinkId& entry = entry_of(link.body);
        entry.multibody = index;
        entry.id = link.link_index;
        // Index, id and child flag all come from the piece, since splitting renumbers links.
        set_child_flag(bodies, link.body, !link.is_root());
    }
}

void MultibodyJointSet::remove(RigidBodySet& bodies, MultibodyJointHandle handle, bool wake_up) {
    const RigidBodyHandle body(handle.index);
    const MultibodyLinkId* found = rigid_body_link(body);
    if (found == nullptr) return;
    const MultibodyLinkId entry = *found;
    const Multibody* current = multibodies_.get(entry.multibody.index);
    if (current == nullptr || entry.id >= current->links.size()) vistel2d::fatal(UNWRAP_NONE);
    // A root's handle names no joint.
    if (entry.id == 0) return;

    // The parent's body is read before the split renumbers the links.
    Multibody mb = std::move(*multibodies_.remove(entry.multibody.index));
    const RigidBodyHandle parent_body = mb.links[mb.links[entry.id].parent_index].body;
    const MultibodyLinkId& parent_entry = entry_of(parent_body);
    // The search is undirected, and a missing edge is simply skipped.
    if (const auto edge = link_graph_.graph.find_edge_undirected(parent_entry.graph_node, entry.graph_node)) {
        link_graph_.graph.remove_edge(edge->first);
    }
    if (wake_up) {
        to_wake_up_.push_back(body);
        to_wake_up_.push_back(parent_body);
    }

    // A piece of one link leaves its body in no multibody; every other piece gets a fresh arena
    // index.
    std::vector<Multibody> pieces = std::move(mb).remove_link(entry.id, true);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Multibody& piece = pieces[k];
        if (piece.links.size() == 1) {
            unlink_body(bodies, piece.links.front().body);
            continue;
        }
        // A split-off dynamic root moves on as it moved: seed its free joint with its velocity.
        const MultibodyLink& root = piece.links.front();
        const RigidBody* root_body = bodies.get(root.body);
        // Only pieces after the first are seeded; the first keeps its root as it was.
        if (k != 0 && root_body != nullptr && root_body->body_type == RigidBodyType::Dynamic) {
            piece.make_root_free(root.world_pose, root_body->velocity);
            piece.dynamic_root = true;
        }
        const MultibodyIndex index(multibodies_.insert(std::move(piece)));
        register_links(bodies, multibodies_.index(index.index), index);
    }
}

void MultibodyJointSet::remove_multibody_articulations(RigidBodySet& bodies, MultibodyJointHandle handle,
                                                       bool wake_up) {
    // Drops the whole multibody holding the handle's body, whichever link it is, and unlinks every
    // body in it.
    const MultibodyLinkId* entry = rigid_body_link(RigidBodyHandle(handle.index));
    if (entry == nullptr) return;
    std::optional<Multibody> mb = multibodies_.remove(entry->multibody.index);
    if (!mb) vistel2d::fatal(UNWRAP_NONE);
    for (const MultibodyLink& link : mb->links) {
        if (wake_up) to_wake_up_.push_back(link.body);
        unlink_body(bodies, link.body);
    }
}

void MultibodyJointSet::remove_joints_attached_to_rigid_body(RigidBodySet& bodies, RigidBodyHandle body) {
    const MultibodyLinkId* entry = rigid_body_link(body);
    if (entry == nullptr) return;
    std::vector<RigidBodyHandle> children;
    // Targets are collected first, so `remove` does not change the graph while it is being walked.
    link_graph_.interactions_with(entry->graph_node, [&](RigidBodyHandle source, RigidBodyHandle target, const LinkEdge&) {
        children.push_back(target);
        to_wake_up_.push_back(source);
        to_wake_up_.push_back(target);
    });
    for (RigidBodyHandle child : children) remove(bodies, MultibodyJointHandle(child.index), true);
}

std::optional<std::pair<const Multibody*, std::size_t>> MultibodyJointSet::get(MultibodyJointHandle handle) const {
    const MultibodyLinkId* entry = rigid_body_link(RigidBodyHandle(handle.index));
    if (entry == nullptr) return std::nullopt;
    const Multibody* mb = get_multibody(entry->multibody);
    if (mb == nullptr) return std::nullopt;
    return std::pair{mb, entry->id};
}

std::optional<std::pair<Multibody*, std::size_t>> MultibodyJointSet::get_mut_internal(MultibodyJointHandle handle) {
    // Casting away const is valid here because `*this` is non-const.
    const auto found = std::as_const(*this).get(handle);
    if (!found) return std::nullopt;
    return std::pair{const_cast<Multibody*>(found->first), found->second};
}

std::optional<MultibodyLinkUnknownGen> MultibodyJointSet::get_unknown_gen(std::uint32_t slot) const {
    // The slot is looked up without a generation; the generation found is used to build the
    // handle.
    const auto [entry, generation] = body_links_.get_unknown_gen(slot);
    if (entry == nullptr) return std::nullopt;
    const Multibody* mb = get_multibody(entry->multibody);
    if (mb == nullptr) return std::nullopt;
    return MultibodyLinkUnknownGen{mb, entry->id, MultibodyJointHandle::from_raw_parts(slot, generation)};
}

std::optional<MultibodyJointBetween> MultibodyJointSet::joint_between(RigidBodyHandle body1,
                                                                     RigidBodyHandle body2) const {
    const MultibodyLinkId* link1 = rigid_body_link(body1);
    const MultibodyLinkId* link2 = rigid_body_link(body2);
    if (link1 == nullptr || link2 == nullptr || link1->multibody != link2->multibody) return std::nullopt;
    const Multibody* mb = get_multibody(link1->multibody);
    if (mb == nullptr) return std::nullopt;
    const auto child_of = [&](const MultibodyLinkId* child, const MultibodyLinkId* parent) {
        // Link 0 has no parent, and out-of-range ids are rejected before indexing.
        return child->id < mb->links.size() && child->id != 0 && mb->links[child->id].parent_index == parent->id;
    };
    if (child_of(link1, link2)) return MultibodyJointBetween{MultibodyJointHandle(body1.index), mb, &mb->links[link1->id]};
    if (child_of(link2, link1)) return MultibodyJointBetween{MultibodyJointHandle(body2.index), mb, &mb->links[link2->id]};
    return std::nullopt;
}

void MultibodyJointSet::take_wake_up(std::vector<RigidBodyHandle>& into) {
    // The caller's vector is cleared and then swapped, so the caller gets every queued body and
    // the queue restarts empty.
    into.clear();
    into.swap(to_wake_up_);
}

}  // namespace dravik2d
