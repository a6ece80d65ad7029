/*
 * Derives the follow-up updates from the change flags of edited colliders and bodies: placing
 * colliders on a new parent, switching colliders and joints with their body's enabled state,
 * queuing mass recomputations and filing bodies into the island manager's active lists. The body
 * pass appends each collider it flags to a queue, once, keyed on the MODIFIED flag; the collider
 * pass walks such a queue of handles. Both passes skip handles that no longer name a live record.
 */
#include "dravik2d/src/pipeline/user_changes.hpp"

#include "dravik2d/src/geometry/collider_attachment.hpp"

namespace dravik2d {

namespace {

// Queues the collider, unless queued already, and adds `flags` to its changes.
void flag_collider(Collider& collider, ColliderHandle handle, ColliderChanges flags,
                   std::vector<ColliderHandle>& modified_colliders) {
    // MODIFIED marks a collider as already queued, so a collider flagged by several changes or
    // several bodies is pushed only once.
    if (!collider.changes.contains(ColliderChanges::MODIFIED)) modified_colliders.push_back(handle);
    collider.changes |= ColliderChanges::MODIFIED | flags;
}

// Only Enabled and DisabledByParent swap: a disabled body turns Enabled into DisabledByParent, and
// re-enabling it turns that back into Enabled. A collider disabled on its own keeps its state
// either way.
ColliderEnabledState collider_state_after_body_change(ColliderEnabledState state, bool body_enabled) {
    if (body_enabled && state == ColliderEnabledState::DisabledByParent) return ColliderEnabledState::Enabled;
    if (!body_enabled && state == ColliderEnabledState::Enabled) return ColliderEnabledState::DisabledByParent;
    return state;
}

}  // namespace

void handle_user_changes_to_colliders(RigidBodySet& bodies, ColliderSet& colliders,
                                      std::span<const ColliderHandle> modified_colliders) {
    // Each of these changes alters what the collider adds to its parent's mass.
    const ColliderChanges mass_changes = ColliderChanges::LOCAL_MASS_PROPERTIES | ColliderChanges::PARENT |
                                         ColliderChanges::SHAPE | ColliderChanges::ENABLED_OR_DISABLED;
    for (const ColliderHandle handle : modified_colliders) {
        Collider* collider = colliders.get_mut_internal(handle);
        // A stale handle or a collider without a parent has nothing to derive.
        if (collider == nullptr || !collider->parent) continue;
        const ColliderParent& parent = *collider->parent;
        if (collider->changes.contains(ColliderChanges::PARENT)) {
            // The world pose is the body's pose composed with the collider's offset from it;
            // POSITION tells the later stages that the collider moved.
            const RigidBody& body = bodies.index(parent.handle);
            collider->position = body.pos.position * parent.pos_wrt_parent;
            collider->changes |= ColliderChanges::POSITION;
        }
        // A collider attached to a disabled body, or switched on while on one, stays off with it,
        // as if the body had been disabled afterwards.
        if (collider->changes.intersects(ColliderChanges::PARENT | ColliderChanges::ENABLED_OR_DISABLED)) {
            // Unlike `index` above, `get` returns null for a missing body, and the adjustment is
            // skipped.
            if (const RigidBody* body = bodies.get(parent.handle)) {
                const ColliderEnabledState state = collider_state_after_body_change(collider->enabled, body->enabled);
                // The flag is added only when the state actually changed.
                if (state != collider->enabled) {
                    collider->enabled = state;
                    collider->changes |= ColliderChanges::ENABLED_OR_DISABLED;
                }
            }
        }
        if (collider->changes.intersects(mass_changes)) {
            // The tracked access queues the body; a parent that is gone is skipped here.
            if (RigidBody* body = bodies.get_mut(parent.handle)) body->changes |= RigidBodyChanges::LOCAL_MASS_PROPERTIES;
        }
    }
}

void handle_user_changes_to_rigid_bodies(IslandManager* islands, RigidBodySet& bodies, ColliderSet& colliders,
                                         ImpulseJointSet& impulse_joints, MultibodyJointSet& /*multibody_joints*/,
                                         std::span<const RigidBodyHandle> modified_bodies,
                                         std::vector<ColliderHandle>& modified_colliders) {
    for (const RigidBodyHandle handle : modified_bodies) {
        RigidBody* body = bodies.get_mut_internal(handle);
        if (body == nullptr) continue;
        // The flags are read once; every test below uses this copy.
        const RigidBodyChanges changes = body->changes;
        const ColliderList& attached = body->colliders.handles;

        // Only an enabled body is filed into the active lists; a disabled one is handled at the
        // end.
        if (islands != nullptr && body->enabled) islands->update_active_set_after_user_changes(bodies, handle);
        // Each attached collider is moved to the body's pose and queued.
        if (changes.intersects(RigidBodyChanges::POSITION | RigidBodyChanges::COLLIDERS)) {
            update_positions(body->colliders, colliders, modified_colliders, body->pos.position);
        }
        // Colliders see these through their parent's effective dominance, so each one is flagged
        // for it.
        if (changes.intersects(RigidBodyChanges::TYPE | RigidBodyChanges::DOMINANCE)) {
            for (const ColliderHandle c : attached) {
                flag_collider(colliders.index_mut_internal(c), c, ColliderChanges::PARENT_EFFECTIVE_DOMINANCE,
                              modified_colliders);
            }
        }
        // Colliders and attached impulse joints follow the body with the same mapping, so those
        // switched off on their own stay off.
        if (changes.contains(RigidBodyChanges::ENABLED_OR_DISABLED)) {
            const bool enabled = body->enabled;
            for (const ColliderHandle c : attached) {
                Collider& collider = colliders.index_mut_internal(c);
                collider.enabled = collider_state_after_body_change(collider.enabled, enabled);
                flag_collider(collider, c, ColliderChanges::ENABLED_OR_DISABLED, modified_colliders);
            }
            impulse_joints.map_attached_joints_mut(handle, [enabled](ImpulseJoint& joint) {
                joint.data.enabled = joint_enabled_state_after_body_change(joint.data.enabled, enabled);
            });
        }
        if (changes.intersects(RigidBodyChanges::COLLIDERS | RigidBodyChanges::LOCAL_MASS_PROPERTIES)) {
            // This runs after the collider loops above, so it uses the colliders' updated states.
            recompute_mass_properties_from_colliders(*body, colliders);
        }
        // Removal happens only when this edit disabled the body; a body that was already disabled
        // is left alone.
        if (islands != nullptr && !body->enabled && changes.contains(RigidBodyChanges::ENABLED_OR_DISABLED)) {
            islands->rigid_body_removed(handle, body->island, bodies);
        }
    }
}

}  // namespace dravik2d
