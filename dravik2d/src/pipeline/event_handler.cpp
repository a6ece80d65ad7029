/*
 * Turns engine events into channel messages: collision events are sent unchanged, and contact
 * force events are built from the pair, the step length and the total force. The body and collider
 * sets are not read.
 */
#include "dravik2d/src/pipeline/event_handler.hpp"

namespace dravik2d {

void ChannelEventCollector::handle_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent& event,
                                                   const ContactPair*) {
    collision_event_sender_.send(event);
}

void ChannelEventCollector::handle_contact_force_event(Real dt, const RigidBodySet&, const ColliderSet&,
                                                       const ContactPair& contact_pair, Real total_force_magnitude) {
    contact_force_event_sender_.send(ContactForceEvent::from_contact_pair(dt, contact_pair, total_force_magnitude));
}

}  // namespace dravik2d
