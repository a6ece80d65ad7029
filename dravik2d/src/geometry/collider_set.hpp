#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "dravik2d/src/data/arena.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"

namespace dravik2d {

// The store of colliders. It hands out handles, keeps each collider attached to its parent body
// and records which colliders changed or went away since the step last took its lists.
//
// Write access comes in two forms, as for bodies. The tracked form (`get_mut`, `index_mut`,
// `get_unknown_gen_mut`) is the user's: the first such access since the step took the changes
// sets the collider's flags to exactly `MODIFIED` and queues its handle once. The untracked form
// (`*_internal`) is the engine's own.
class ColliderSet {
public:
    ColliderSet();

    // A collider without parent, standing in the world at the builder's pose; queued as modified.
    ColliderHandle insert(ColliderBuilder builder);
    // A collider attached to `parent` at the builder's pose relative to it; both are queued as
    // modified. A stale parent is fatal: "Parent rigid body not found.".
    ColliderHandle insert_with_parent(ColliderBuilder builder, RigidBodyHandle parent, RigidBodySet& bodies);

    // Moves the collider to another body, or detaches it (none). A collider that had no parent
    // is placed at the identity relative to its new one; one that had a parent keeps its pose
    // relative to it. Nothing for a stale collider; a stale new parent is refused (nothing
    // changes, a warning is logged).
    void set_parent(ColliderHandle handle, std::optional<RigidBodyHandle> new_parent, RigidBodySet& bodies);

    // The removed collider, none for a stale handle. Its parent, when live, is queued as modified
    // and loses it from its collider list, and a sleeping dynamic parent is woken when asked.
    // The handle joins the removed list.
    std::optional<Collider> remove(ColliderHandle handle, IslandManager& islands, RigidBodySet& bodies, bool wake_up);

    bool contains(ColliderHandle handle) const { return colliders_.contains(handle.index); }
    std::size_t len() const { return colliders_.len(); }
    // Lets go of the store's room beyond its colliders; references to colliders do not hold
    // across it.
    void shrink_to_fit() { colliders_.shrink_to_fit(); }
    bool is_empty() const { return colliders_.is_empty(); }

    // Null for a stale handle.
    const Collider* get(ColliderHandle handle) const { return colliders_.get(handle.index); }
    Collider* get_mut(ColliderHandle handle);
    Collider* get_mut_internal(ColliderHandle handle) { return colliders_.get_mut(handle.index); }

    // A stale handle is fatal: "No element at index".
    const Collider& index(ColliderHandle handle) const { return colliders_.index(handle.index); }
    void prefetch(ColliderHandle handle) const { colliders_.prefetch(handle.index); }
    Collider& index_mut(ColliderHandle handle);
    Collider& index_mut_internal(ColliderHandle handle) { return colliders_.index_mut(handle.index); }

    // The collider in a slot whatever its generation, with its current handle, tracked; null
    // when the slot is free or out of range.
    std::pair<Collider*, ColliderHandle> get_unknown_gen_mut(std::uint32_t slot);

    // The colliders as (handle, collider) in ascending slot order, for reading.
    auto iter() const { return colliders_.iter<ColliderHandle>(); }
    auto begin() const { return iter().begin(); }
    auto end() const { return iter().end(); }
    // Those of `iter` in state Enabled.
    auto iter_enabled() const {
        return iter() | std::views::filter([](const auto& entry) { return entry.second.is_enabled(); });
    }

    // The colliders changed since the list was last taken, each once; removed handles stay.
    std::span<const ColliderHandle> modified_colliders() const { return modified_colliders_; }
    // Every collider removed since the list was last taken.
    std::span<const ColliderHandle> removed_colliders() const { return removed_colliders_; }
    // Hand a list to the step, leaving it empty: `into` is cleared and the two lists swap, so
    // both keep their storage from step to step.
    void take_modified(std::vector<ColliderHandle>& into);
    void take_removed(std::vector<ColliderHandle>& into);

private:
    Arena<Collider> colliders_;
    std::vector<ColliderHandle> modified_colliders_;
    std::vector<ColliderHandle> removed_colliders_;
};

}  // namespace dravik2d
