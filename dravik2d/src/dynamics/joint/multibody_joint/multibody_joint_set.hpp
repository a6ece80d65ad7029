#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dravik2d/src/data/arena.hpp"
#include "dravik2d/src/data/coarena.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/data/interaction_graph.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"

namespace dravik2d {

// A multibody of `MultibodyJointSet`.
struct MultibodyIndex : ArenaHandle<MultibodyIndex> {
    using ArenaHandle::ArenaHandle;
    static constexpr std::string_view NAME = "MultibodyIndex";
    static constexpr MultibodyIndex invalid() { return from_raw_parts(0xFFFFFFFFu, 0xFFFFFFFFu); }
};

// Where a body's link lives. The default value is a cleared entry.
struct MultibodyLinkId {
    NodeIndex graph_node = GRAPH_END;
    MultibodyIndex multibody = MultibodyIndex::invalid();
    // The link's position in its multibody.
    std::size_t id = 0;
};

// The joint that directly links two bodies.
struct MultibodyJointBetween {
    // The child's handle: a multibody joint is named by its child body.
    MultibodyJointHandle handle;
    const Multibody* multibody = nullptr;
    const MultibodyLink* link = nullptr;
};

// A link reached by body slot whatever the generation asked for.
struct MultibodyLinkUnknownGen {
    const Multibody* multibody = nullptr;
    std::size_t link_id = 0;
    MultibodyJointHandle handle;
};

// The store of all multibodies of a world. A multibody joint is named by the handle of its
// child body; a root body's handle names no joint. Every body that is a link has an entry in
// `body_links` and a node in the link graph, whose edges go from parent to child.
//
// The set keeps each link body's `multibody_child_link` flag, which is why its structural
// operations take the body set.
class MultibodyJointSet {
public:
    struct LinkEdge {};
    using LinkGraph = InteractionGraph<RigidBodyHandle, LinkEdge>;

    MultibodyJointSet();

    // Attaches `child` (a root: a body that is no link yet, or the root of its multibody)
    // under `parent`. A body that is no link becomes a one-link multibody first. Returns the
    // joint's handle (the child's). Refused (none, with a warning) when a body is stale, the
    // two are the same or already in one multibody, the child has a parent, or the child is not
    // dynamic. Limits of `data` with min > max or NaN are dropped with a warning.
    std::optional<MultibodyJointHandle> insert(RigidBodySet& bodies, RigidBodyHandle parent, RigidBodyHandle child,
                                               GenericJoint data, bool wake_up);
    // The same with a joint whose degrees of freedom are kinematic.
    std::optional<MultibodyJointHandle> insert_kinematic(RigidBodySet& bodies, RigidBodyHandle parent,
                                                         RigidBodyHandle child, GenericJoint data, bool wake_up);

    // Removes one joint and splits its multibody: the child's subtree becomes a multibody of
    // its own, seeded with its root body's velocity; the old root's piece keeps its velocities.
    // A single-link piece is no multibody. Nothing for a stale handle or a root's handle.
    void remove(RigidBodySet& bodies, MultibodyJointHandle handle, bool wake_up);
    // Removes the whole multibody holding the handle's body.
    void remove_multibody_articulations(RigidBodySet& bodies, MultibodyJointHandle handle, bool wake_up);
    // Removes every joint with the body at either end.
    void remove_joints_attached_to_rigid_body(RigidBodySet& bodies, RigidBodyHandle body);

    // Null for a stale index.
    const Multibody* get_multibody(MultibodyIndex index) const { return multibodies_.get(index.index); }
    Multibody* get_multibody_mut(MultibodyIndex index) { return multibodies_.get_mut(index.index); }
    // A stale index is fatal: "No element at index".
    const Multibody& operator[](MultibodyIndex index) const { return multibodies_.index(index.index); }
    Multibody& index_mut(MultibodyIndex index) { return multibodies_.index_mut(index.index); }

    // The handle's multibody and link position; none for a stale handle.
    std::optional<std::pair<const Multibody*, std::size_t>> get(MultibodyJointHandle handle) const;
    std::optional<std::pair<Multibody*, std::size_t>> get_mut_internal(MultibodyJointHandle handle);
    std::optional<MultibodyLinkUnknownGen> get_unknown_gen(std::uint32_t slot) const;

    // The body's link; null when it is no link.
    const MultibodyLinkId* rigid_body_link(RigidBodyHandle body) const { return body_links_.get(body.index); }

    std::optional<MultibodyJointBetween> joint_between(RigidBodyHandle body1, RigidBodyHandle body2) const;

    // Calls f(other) for the body at the other end of each joint of `body`: its children, then
    // its parent.
    template <class F>
    void attached_bodies(RigidBodyHandle body, F&& f) const {
        const MultibodyLinkId* link = rigid_body_link(body);
        if (link == nullptr) return;
        link_graph_.interactions_with(link->graph_node, [&](RigidBodyHandle source, RigidBodyHandle target, const LinkEdge&) {
            f(source == body ? target : source);
        });
    }
    // The same, keeping the bodies joined to `body` by an enabled joint.
    template <class F>
    void bodies_attached_with_enabled_joint(RigidBodyHandle body, F&& f) const {
        attached_bodies(body, [&](RigidBodyHandle other) {
            const auto joint = joint_between(body, other);
            if (joint && joint->link->joint.data.is_enabled()) f(other);
        });
    }

    // The live multibodies as (index, multibody), in slot order.
    auto multibodies() const { return multibodies_.iter<MultibodyIndex>(); }
    auto multibodies_mut() { return multibodies_.iter_mut<MultibodyIndex>(); }
    std::size_t num_multibodies() const { return multibodies_.len(); }

    const LinkGraph& link_graph() const { return link_graph_; }
    // Each link body's entry, by body slot; read by the world validator.
    const Coarena<MultibodyLinkId>& body_links() const { return body_links_; }

    // Bodies to wake at the next step.
    std::span<const RigidBodyHandle> to_wake_up() const { return to_wake_up_; }
    // Hands the wake-up list to the step, leaving it empty; both lists keep their storage.
    void take_wake_up(std::vector<RigidBodyHandle>& into);

private:
    std::optional<MultibodyJointHandle> insert_with(RigidBodySet& bodies, RigidBodyHandle parent,
                                                    RigidBodyHandle child, GenericJoint data, bool wake_up,
                                                    bool kinematic);
    // The body's link entry, making the body a one-link multibody when it has none.
    MultibodyLinkId ensure_link(RigidBodyHandle body);
    // Registers every link of a multibody stored at `index` and sets its bodies' flags.
    void register_links(RigidBodySet& bodies, const Multibody& mb, MultibodyIndex index);
    // Clears the body's entry and its graph node.
    void unlink_body(RigidBodySet& bodies, RigidBodyHandle body);
    MultibodyLinkId& entry_of(RigidBodyHandle body);

    Arena<Multibody> multibodies_;
    Coarena<MultibodyLinkId> body_links_;
    LinkGraph link_graph_;
    std::vector<RigidBodyHandle> to_wake_up_;
};

}  // namespace dravik2d
