#pragma once

#include <span>
#include <vector>

#include "dravik2d/src/data/counters.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/broad_phase.hpp"
#include "dravik2d/src/pipeline/step_world.hpp"
#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

// The collision detection of a step: the edits recorded in the stores since the last step are
// taken and propagated, then the broad and narrow phases run on the colliders that changed. It
// owns the lists handed from stage to stage; they keep their storage from step to step, and the
// stores' lists are swapped in, never copied.
class CollisionDetection {
public:
    // Takes the collider set's modified and removed lists, propagates the colliders' changes, takes
    // the body set's modified list and propagates the bodies' changes (which may queue more
    // colliders); then every modified collider that is not enabled joins the removed ones, so
    // that the broad phase drops it.
    void take_user_changes(StepWorld& world);

    // The broad phase takes in the modified colliders' boxes (with `prediction`) and drops the
    // removed ones; with `handle_user_changes` the narrow phase first forgets the removed
    // colliders and re-files the pairs of colliders that became or stopped being sensors; then it
    // adds and removes the pairs the broad phase reported and updates the contacts and
    // intersections of the modified colliders. The broad and narrow phases' times go to `counters`
    // when they are enabled.
    void detect(StepWorld& world, Real dt, Real prediction, bool handle_user_changes, Counters& counters);

    // Brings the world's query pipeline, when it has one, up to date with the modified and
    // removed colliders. Its time goes to `counters` when they are enabled.
    void update_query_pipeline(StepWorld& world, bool refit_and_rebalance, Counters& counters);

    // Clears the change flags of the modified colliders still stored and empties the list.
    void clear_collider_changes(ColliderSet& colliders);
    // The same for the modified colliders and bodies; the removed list is emptied too.
    void clear_changes(RigidBodySet& bodies, ColliderSet& colliders);

    // Colliders whose contacts must be updated; the step appends those it moves.
    std::vector<ColliderHandle>& modified_colliders() { return modified_colliders_; }
    std::span<const ColliderHandle> removed_colliders() const { return removed_colliders_; }
    std::span<const RigidBodyHandle> modified_bodies() const { return modified_bodies_; }
    // The broad phase's pair events of the last detection.
    std::span<const BroadPhasePairEvent> pair_events() const { return pair_events_; }

private:
    std::vector<ColliderHandle> modified_colliders_;
    std::vector<ColliderHandle> removed_colliders_;
    std::vector<RigidBodyHandle> modified_bodies_;
    std::vector<BroadPhasePairEvent> pair_events_;
    BurstWatch pair_events_watch_;
};

}  // namespace dravik2d
