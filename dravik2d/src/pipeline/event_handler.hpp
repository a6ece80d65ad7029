#pragma once

#include "dravik2d/src/geometry/contact_force_event.hpp"
#include "dravik2d/src/geometry/event_handler_interface.hpp"
#include "dravik2d/src/utils/event_channel.hpp"

namespace dravik2d {

// Ignores every event.
class DefaultEventHandler final : public EventHandler {
public:
    void handle_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent&,
                                const ContactPair*) override {}
    void handle_contact_force_event(Real, const RigidBodySet&, const ColliderSet&, const ContactPair&, Real) override {}
};

// Forwards every event to a channel, whose receivers the host drains at will, on any thread.
// An event sent after its receiver is gone is dropped.
class ChannelEventCollector final : public EventHandler {
public:
    ChannelEventCollector(Sender<CollisionEvent> collision_event_sender,
                          Sender<ContactForceEvent> contact_force_event_sender)
        : collision_event_sender_(std::move(collision_event_sender)),
          contact_force_event_sender_(std::move(contact_force_event_sender)) {}

    void handle_collision_event(const RigidBodySet& bodies, const ColliderSet& colliders, const CollisionEvent& event,
                                const ContactPair* contact_pair) override;
    void handle_contact_force_event(Real dt, const RigidBodySet& bodies, const ColliderSet& colliders,
                                    const ContactPair& contact_pair, Real total_force_magnitude) override;

private:
    Sender<CollisionEvent> collision_event_sender_;
    Sender<ContactForceEvent> contact_force_event_sender_;
};

}  // namespace dravik2d
