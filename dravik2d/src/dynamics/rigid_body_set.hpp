#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dravik2d/src/data/arena.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "dravik2d/src/dynamics/rigid_body_builder.hpp"

namespace dravik2d {

class ImpulseJointSet;
class IslandManager;
class MultibodyJointSet;
class RigidBodySet;

// What a body's removal asks of the collider store, which stands in the layer above the bodies:
// to remove a collider without waking its parent, and to detach one from its parent.
template <class Colliders>
concept AttachedColliders = requires(Colliders& colliders, ColliderHandle handle, IslandManager& islands,
                                     RigidBodySet& bodies) {
    colliders.remove(handle, islands, bodies, false);
    colliders.set_parent(handle, std::nullopt, bodies);
};

// The store of rigid bodies. It hands out handles and keeps the list of bodies changed since
// the step last took it.
//
// Write access comes in two forms. The tracked form (`get_mut`, `index_mut`,
// `get_unknown_gen_mut`) is the user's: the first such access to a body since the step took
// its changes sets the body's flags to exactly `MODIFIED` and queues its handle once. The
// untracked form (`*_internal`) is the engine's own, for writes the step derives itself.
class RigidBodySet {
public:
    RigidBodySet();

    // The body built from the builder, with every change flag, queued as modified.
    RigidBodyHandle insert(RigidBodyBuilder builder);

    // The removed body, none for a stale handle. The body leaves the active lists; its colliders
    // are removed with it (queued as removed in the collider set) or, without
    // `remove_attached_colliders`, detached and left in the world; its impulse and multibody
    // joints are removed, queueing the bodies they joined for waking. The returned body keeps its
    // collider list as it was.
    template <AttachedColliders Colliders>
    std::optional<RigidBody> remove(RigidBodyHandle handle, IslandManager& islands, Colliders& colliders,
                                    ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                                    bool remove_attached_colliders);

    bool contains(RigidBodyHandle handle) const { return bodies_.contains(handle.index); }
    std::size_t len() const { return bodies_.len(); }
    bool is_empty() const { return bodies_.is_empty(); }

    // Null for a stale handle.
    const RigidBody* get(RigidBodyHandle handle) const { return bodies_.get(handle.index); }
    // Starts loading the first four lines of the record, which reach its continuous-collision
    // settings past the middle.
    void prefetch(RigidBodyHandle handle) const { bodies_.prefetch(handle.index, 4); }
    RigidBody* get_mut(RigidBodyHandle handle);
    RigidBody* get_mut_internal_with_modification_tracking(RigidBodyHandle handle) { return get_mut(handle); }
    RigidBody* get_mut_internal(RigidBodyHandle handle) { return bodies_.get_mut(handle.index); }

    // A stale handle is fatal: "No element at index".
    const RigidBody& index(RigidBodyHandle handle) const { return bodies_.index(handle.index); }
    const RigidBody& index(Index i) const { return bodies_.index(i); }
    RigidBody& index_mut(RigidBodyHandle handle);
    RigidBody& index_mut_internal(RigidBodyHandle handle) { return bodies_.index_mut(handle.index); }
    // Lets go of the store's room beyond its bodies; references to bodies do not hold across it.
    void shrink_to_fit() { bodies_.shrink_to_fit(); }
    // The live body in a slot and its handle, untracked, for the island search, which names
    // bodies by slot; a free slot is fatal as a stale handle is.
    std::pair<RigidBody*, RigidBodyHandle> slot_mut_internal(std::uint32_t slot) {
        const auto [body, index] = bodies_.get_unknown_gen_mut(slot);
        if (body == nullptr) vistel2d::fatal("No element at index");
        return {body, RigidBodyHandle{index}};
    }

    // The body in a slot whatever its generation, with its current handle, tracked; null when
    // the slot is free or out of range.
    std::pair<RigidBody*, RigidBodyHandle> get_unknown_gen_mut(std::uint32_t slot);

    // The bodies as (handle, body) in ascending slot order, for reading.
    auto iter() const { return bodies_.iter<RigidBodyHandle>(); }
    auto begin() const { return iter().begin(); }
    auto end() const { return iter().end(); }

    // The bodies changed since the list was last taken, each once.
    std::span<const RigidBodyHandle> modified_bodies() const { return modified_bodies_; }
    // Hands the modified list to the step, leaving it empty: `into` is cleared and the two
    // lists swap, so both keep their storage from step to step.
    void take_modified(std::vector<RigidBodyHandle>& into);
    // Counts the insertions and the tracked write accesses: while it stands, no body was edited
    // from outside the step.
    std::uint64_t write_accesses() const { return write_accesses_; }

    // Moving the queued bodies' colliders along: geometry/collider_attachment.hpp.

private:
    // The parts of `remove` before and after the colliders'.
    std::optional<RigidBody> remove_from_arena_and_active_lists(RigidBodyHandle handle, IslandManager& islands);
    void remove_attached_joints(RigidBodyHandle handle, ImpulseJointSet& impulse_joints,
                                MultibodyJointSet& multibody_joints);

    Arena<RigidBody> bodies_;
    std::vector<RigidBodyHandle> modified_bodies_;
    std::uint64_t write_accesses_ = 0;
};

template <AttachedColliders Colliders>
std::optional<RigidBody> RigidBodySet::remove(RigidBodyHandle handle, IslandManager& islands, Colliders& colliders,
                                              ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                                              bool remove_attached_colliders) {
    std::optional<RigidBody> body = remove_from_arena_and_active_lists(handle, islands);
    if (!body) return std::nullopt;
    // The body is gone from the arena already: the colliders find no parent to detach from.
    for (const ColliderHandle collider : body->colliders.handles) {
        if (remove_attached_colliders) {
            colliders.remove(collider, islands, *this, false);
        } else {
            colliders.set_parent(collider, std::nullopt, *this);
        }
    }
    remove_attached_joints(handle, impulse_joints, multibody_joints);
    return body;
}

}  // namespace dravik2d
