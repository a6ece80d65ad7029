/*
 * Carries a step's collider and body edits from the stores through the broad phase, the narrow
 * phase and the query pipeline. The calls run in order: take_user_changes fills the modified and
 * removed lists, detect and update_query_pipeline read them, and clear_changes resets the records'
 * change flags and empties the lists. The lists live on between steps, so their storage is reused.
 */
#include "dravik2d/src/pipeline/collision_detection.hpp"

#include <typeinfo>

#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"
#include "dravik2d/src/pipeline/user_changes.hpp"
#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

// Colliders go first: propagating their changes can queue their parent bodies, and those must
// already be flagged when the bodies' list is taken.
void CollisionDetection::take_user_changes(StepWorld& w) {
    w.colliders.take_modified(modified_colliders_);
    w.colliders.take_removed(removed_colliders_);
    handle_user_changes_to_colliders(w.bodies, w.colliders, modified_colliders_);
    w.bodies.take_modified(modified_bodies_);
    handle_user_changes_to_rigid_bodies(w.islands, w.bodies, w.colliders, w.impulse_joints, w.multibody_joints,
                                        modified_bodies_, modified_colliders_);
    // This loop also covers colliders that the bodies' propagation appended. A disabled collider
    // stays in the modified list too, and a handle whose collider is no longer stored is skipped.
    for (const ColliderHandle handle : modified_colliders_) {
        const Collider* collider = w.colliders.get(handle);
        if (collider != nullptr && !collider->is_enabled()) removed_colliders_.push_back(handle);
    }
}

void CollisionDetection::detect(StepWorld& w, Real dt, Real prediction, bool handle_user_changes,
                                Counters& counters) {
    {
        const ScopedTimer timer(counters.collision_detection.broad_phase_time, counters.enabled);
        // The first detection reports every pair: that room is not kept for a few changes a step.
        pair_events_watch_.note(pair_events_, pair_events_.size(), 2048);
        pair_events_.clear();
        // The built-in broad phase asks the narrow phase which pairs exist, so that boxes passing
        // each other without overlapping report no stops; any other broad phase reports its own.
        if (typeid(w.broad_phase) == typeid(BroadPhaseMultiSap)) {
            static_cast<BroadPhaseMultiSap&>(w.broad_phase)
                .update_with_known_pairs(dt, prediction, w.colliders, w.bodies, modified_colliders_,
                                         removed_colliders_, pair_events_, &w.narrow_phase);
        } else {
            w.broad_phase.update(dt, prediction, w.colliders, w.bodies, modified_colliders_, removed_colliders_,
                                 pair_events_);
        }
    }
    const ScopedTimer timer(counters.collision_detection.narrow_phase_time, counters.enabled);
    // This runs before register_pairs, so the pairs added next meet a narrow phase that has
    // already dropped the removed colliders.
    if (handle_user_changes) {
        w.narrow_phase.handle_user_changes(w.islands, modified_colliders_, removed_colliders_, w.colliders, w.bodies,
                                           w.events);
    }
    w.narrow_phase.register_pairs(w.islands, w.colliders, w.bodies, pair_events_, w.events);
    // Contacts, then intersections, both only for the modified colliders. The narrow-phase timer
    // covers all four calls.
    w.narrow_phase.compute_contacts(prediction, dt, w.view(), modified_colliders_, w.hooks, w.events);
    w.narrow_phase.compute_intersections(w.bodies, w.colliders, modified_colliders_, w.hooks, w.events);
}

void CollisionDetection::update_query_pipeline(StepWorld& w, bool refit_and_rebalance, Counters& counters) {
    // Without a query pipeline nothing is timed.
    if (w.query_pipeline == nullptr) return;
    const ScopedTimer timer(counters.stages.query_pipeline_time, counters.enabled);
    w.query_pipeline->update_incremental(w.colliders, modified_colliders_, removed_colliders_, refit_and_rebalance);
}

void CollisionDetection::clear_collider_changes(ColliderSet& colliders) {
    for (const ColliderHandle handle : modified_colliders_) {
        // A collider removed since it was listed has no record left and is skipped.
        if (Collider* collider = colliders.get_mut_internal(handle)) collider->changes = ColliderChanges::empty();
    }
    modified_colliders_.clear();
}

void CollisionDetection::clear_changes(RigidBodySet& bodies, ColliderSet& colliders) {
    clear_collider_changes(colliders);
    for (const RigidBodyHandle handle : modified_bodies_) {
        if (RigidBody* body = bodies.get_mut_internal(handle)) body->changes = RigidBodyChanges::empty();
    }
    modified_bodies_.clear();
    // The removed list is emptied only here, so a caller that uses clear_collider_changes alone
    // keeps it.
    removed_colliders_.clear();
}

}  // namespace dravik2d
