#pragma once

#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/collision_event.hpp"
#include "dravik2d/src/geometry/contact_pair.hpp"

namespace dravik2d {

// Told by the step when colliders start or stop touching and when contact forces exceed a
// collider's threshold. Colliders raise events only when one of them asks (`ActiveEvents`).
// The narrow phase calls it; the ready-made handlers live with the pipeline.
class EventHandler {
public:
    virtual ~EventHandler() = default;

    // `contact_pair` is the pair of a contact event, null for an intersection event.
    virtual void handle_collision_event(const RigidBodySet& bodies, const ColliderSet& colliders,
                                        const CollisionEvent& event, const ContactPair* contact_pair) = 0;
    // `dt` is the substep's length; `total_force_magnitude` the pair's total force over it.
    virtual void handle_contact_force_event(Real dt, const RigidBodySet& bodies, const ColliderSet& colliders,
                                            const ContactPair& contact_pair, Real total_force_magnitude) = 0;

protected:
    EventHandler() = default;
    EventHandler(const EventHandler&) = default;
    EventHandler& operator=(const EventHandler&) = default;
};

}  // namespace dravik2d
