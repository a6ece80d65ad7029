#pragma once

#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/collision_event.hpp"
#include "dravik2d/src/geometry/contact_force_event.hpp"
#include "dravik2d/src/geometry/contact_pair.hpp"
#include "dravik2d/src/utils/event_channel.hpp"

namespace dravik2d {

// Told by the step when colliders start or stop touching and when contact forces exceed a
// collider's threshold. Colliders raise events only when one of them asks (`ActiveEvents`).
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
