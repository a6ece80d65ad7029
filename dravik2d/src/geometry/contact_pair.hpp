#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/collision_event.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"

namespace dravik2d {

class RigidBodySet;
class ColliderSet;
struct ContactPair;

// What the collision-event emitters call: an `EventHandler`.
template <class E>
concept CollisionEventSink = requires(E& events, const RigidBodySet& bodies, const ColliderSet& colliders,
                                      const CollisionEvent& event, const ContactPair* pair) {
    events.handle_collision_event(bodies, colliders, event, pair);
};

namespace contact_pair_detail {

// Records whether a Begin is open, then sends Begin (start) or End.
template <CollisionEventSink Events>
void emit_collision_event(bool start, bool& start_event_emitted, const RigidBodySet& bodies,
                          const ColliderSet& colliders, ColliderHandle collider1, ColliderHandle collider2,
                          CollisionEventFlags flags, const ContactPair* pair, Events& events) {
    start_event_emitted = start;
    events.handle_collision_event(
        bodies, colliders,
        start ? CollisionEvent::begin(collider1, collider2, flags) : CollisionEvent::end(collider1, collider2, flags),
        pair);
}

}  // namespace contact_pair_detail

// The contacts of two non-sensor colliders whose broad-phase boxes overlap: the edge weight of
// the narrow phase's contact graph. Its manifolds persist and are updated in place.
struct ContactPair {
    // In the order the broad phase reported them.
    ColliderHandle collider1{};
    ColliderHandle collider2{};
    std::vector<ContactManifold> manifolds;
    // The dispatcher's state for composite shapes; dropped when either shape changes.
    vistel2d::OptionalWorkspace workspace;
    // The colliders' parents at the last update (a parent change updates the pair): the island
    // search reads these with `has_solver_contact` instead of looking the colliders up. A missing
    // parent is `has_body1`/`has_body2` false and a default handle: optionals would pad every
    // contact-graph edge by 8 bytes.
    RigidBodyHandle body1{};
    RigidBodyHandle body2{};
    bool has_body1 = false;
    bool has_body2 = false;
    // At least one manifold produced a solver contact at the last update.
    bool has_any_active_contact = false;
    // Some manifold holds solver contacts, after the hooks: the island search reads this instead
    // of the manifolds, which sit elsewhere in memory. The narrow phase keeps it current.
    bool has_solver_contact = false;
    // Its manifolds carry COMPUTE_IMPULSES: a pair's manifolds all get the same solver flags, so
    // the contact selection reads this instead of each manifold's.
    bool computes_impulses = false;
    // A Begin was sent and no End since.
    bool start_event_emitted = false;

    // The manifold and the tracked point of the deepest contact.
    struct DeepestContact {
        const ContactManifold* manifold = nullptr;
        const TrackedContact* contact = nullptr;
    };

    ContactPair(ColliderHandle c1, ColliderHandle c2) : collider1(c1), collider2(c2) {}

    // Drops the manifolds and the workspace; `start_event_emitted` stays.
    void clear();

    // Σ normal × the manifold's total impulse.
    Vec2 total_impulse() const;
    // Σ of the manifolds' total impulses.
    Real total_impulse_magnitude() const;
    // The largest manifold total impulse above 0 with its normal; (0, zero) when none is.
    std::pair<Real, Vec2> max_impulse() const;
    // The point of smallest distance (skins not subtracted); the earliest wins a tie. None when
    // no manifold has a point.
    std::optional<DeepestContact> find_deepest_contact() const;

    // Send Begin, or End, with no flags and this pair.
    template <CollisionEventSink Events>
    void emit_start_event(const RigidBodySet& bodies, const ColliderSet& colliders, Events& events) {
        contact_pair_detail::emit_collision_event(true, start_event_emitted, bodies, colliders, collider1, collider2,
                                                  {}, this, events);
    }
    template <CollisionEventSink Events>
    void emit_stop_event(const RigidBodySet& bodies, const ColliderSet& colliders, Events& events) {
        contact_pair_detail::emit_collision_event(false, start_event_emitted, bodies, colliders, collider1, collider2,
                                                  {}, this, events);
    }
};

static_assert(sizeof(ContactPair) <= 72, "a contact-graph edge is this record and 16 bytes of links: keep it small");

// Two colliders of which at least one is a sensor, with overlapping broad-phase boxes: the edge
// weight of the narrow phase's intersection graph. It stores no handles: callers pass them.
struct IntersectionPair {
    // The shapes overlapped at the last test.
    bool intersecting = false;
    // A Begin was sent and no End since.
    bool start_event_emitted = false;

    // Send Begin, or End, flagged SENSOR, without a pair.
    template <CollisionEventSink Events>
    void emit_start_event(const RigidBodySet& bodies, const ColliderSet& colliders, ColliderHandle collider1,
                          ColliderHandle collider2, Events& events) {
        contact_pair_detail::emit_collision_event(true, start_event_emitted, bodies, colliders, collider1, collider2,
                                                  CollisionEventFlags::SENSOR, nullptr, events);
    }
    template <CollisionEventSink Events>
    void emit_stop_event(const RigidBodySet& bodies, const ColliderSet& colliders, ColliderHandle collider1,
                         ColliderHandle collider2, Events& events) {
        contact_pair_detail::emit_collision_event(false, start_event_emitted, bodies, colliders, collider1, collider2,
                                                  CollisionEventFlags::SENSOR, nullptr, events);
    }
};

}  // namespace dravik2d
