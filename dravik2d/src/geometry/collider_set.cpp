/*
 * Carries out the collider store's changes and their bookkeeping. Insertion and reparenting go
 * through add_collider_internal, so the parent body's collider list, CCD extents and mass
 * properties follow the collider; removal and reparenting detach it from the old body first.
 * Changed colliders are queued in the modified list and removed ones in the removed list, which
 * the step later swaps out.
 */
#include "dravik2d/src/geometry/collider_set.hpp"

#include <sstream>

#include "dravik2d/src/data/change_tracking.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/base/log.hpp"

namespace dravik2d {

namespace {

constexpr std::string_view LOG_TARGET = "dravik2d::geometry::collider_set";

// Builds the message only when warnings are logged, so a refused set_parent costs no formatting
// otherwise.
void warn_stale_parent(ColliderHandle handle, RigidBodyHandle parent) {
    if (!vistel2d::log_enabled(vistel2d::LogLevel::Warn)) return;
    std::ostringstream message;
    message << "The collider " << handle << " was not moved: its new parent " << parent << " does not exist.";
    vistel2d::log(vistel2d::LogLevel::Warn, LOG_TARGET, message.str());
}

}  // namespace

ColliderSet::ColliderSet() : colliders_(Arena<Collider>::with_capacity(4)) {}

ColliderHandle ColliderSet::insert(ColliderBuilder builder) {
    // Without a parent the builder's pose stays the world pose and no body is touched.
    const ColliderHandle handle(colliders_.insert(Collider::from(std::move(builder))));
    modified_colliders_.push_back(handle);
    return handle;
}

ColliderHandle ColliderSet::insert_with_parent(ColliderBuilder builder, RigidBodyHandle parent, RigidBodySet& bodies) {
    Collider collider = Collider::from(std::move(builder));
    // The builder's pose is taken as the pose relative to the body; add_collider_internal below
    // overwrites position with the body's pose times it.
    collider.parent = ColliderParent{parent, collider.position};
    // Fetched through tracked access, so the parent body is queued as modified too.
    RigidBody* body = bodies.get_mut_internal_with_modification_tracking(parent);
    if (body == nullptr) vistel2d::fatal("Parent rigid body not found.");

    // Stored before attaching so the body records the final handle; the local was moved away,
    // hence the re-fetch from the arena.
    const ColliderHandle handle(colliders_.insert(std::move(collider)));
    modified_colliders_.push_back(handle);
    Collider& stored = colliders_.index_mut(handle.index);
    add_collider_internal(*body, handle, *stored.parent, stored.position, *stored.shape, stored.mass_source);
    return handle;
}

void ColliderSet::set_parent(ColliderHandle handle, std::optional<RigidBodyHandle> new_parent, RigidBodySet& bodies) {
    Collider* collider = colliders_.get_mut(handle.index);
    if (collider == nullptr) return;
    // A stale parent would be stored unattached and fail the next step: refuse it whole.
    if (new_parent && !bodies.contains(*new_parent)) {
        warn_stale_parent(handle, *new_parent);
        return;
    }
    // Marked before any early return below, so even a call naming the current parent leaves the
    // collider queued.
    mark_modified(collider->changes, handle, modified_colliders_);

    if (collider->parent) {
        const RigidBodyHandle old_parent = collider->parent->handle;
        // Same parent: only MODIFIED was set, no PARENT flag and no reattach.
        if (new_parent == old_parent) return;
        collider->changes |= ColliderChanges::PARENT;
        // The old body may already be gone, in which case there is nothing to detach from.
        if (RigidBody* old_body = bodies.get_mut(old_parent)) {
            old_body->colliders.detach_collider(old_body->changes, handle);
        }
        if (!new_parent) {
            collider->parent = std::nullopt;
            return;
        }
        // The relative pose is kept, so the collider sits at the same spot on its new body.
        collider->parent->handle = *new_parent;
    } else {
        if (!new_parent) return;
        collider->changes |= ColliderChanges::PARENT;
        // Its current world pose is discarded; add_collider_internal places it at the new body's
        // pose.
        collider->parent = ColliderParent{*new_parent, Iso2::identity()};
    }

    // Non-null because the new parent passed the contains check at the start.
    RigidBody& body = *bodies.get_mut(*new_parent);
    add_collider_internal(body, handle, *collider->parent, collider->position, *collider->shape, collider->mass_source);
}

std::optional<Collider> ColliderSet::remove(ColliderHandle handle, IslandManager& islands, RigidBodySet& bodies,
                                            bool wake_up) {
    // Removed from the arena first, so the handle goes stale whatever happens to the parent.
    std::optional<Collider> collider = colliders_.remove(handle.index);
    if (!collider) return std::nullopt;
    if (collider->parent) {
        const RigidBodyHandle parent = collider->parent->handle;
        // A parent already removed is skipped; the collider is still reported as removed.
        if (RigidBody* body = bodies.get_mut(parent)) {
            body->colliders.detach_collider(body->changes, handle);
            // Wakes only a dynamic body whose own operations did not already change its sleep.
            if (wake_up) islands.wake_up(bodies, parent, true);
        }
    }
    // Recorded whether or not the collider had a parent.
    removed_colliders_.push_back(handle);
    return collider;
}

Collider* ColliderSet::get_mut(ColliderHandle handle) {
    return get_mut_tracked(colliders_, handle, modified_colliders_);
}

Collider& ColliderSet::index_mut(ColliderHandle handle) {
    return index_mut_tracked(colliders_, handle, modified_colliders_);
}

std::pair<Collider*, ColliderHandle> ColliderSet::get_unknown_gen_mut(std::uint32_t slot) {
    return get_unknown_gen_mut_tracked(colliders_, slot, modified_colliders_);
}

void ColliderSet::take_modified(std::vector<ColliderHandle>& into) { take_list(modified_colliders_, into); }

void ColliderSet::take_removed(std::vector<ColliderHandle>& into) { take_list(removed_colliders_, into); }

}  // namespace dravik2d
