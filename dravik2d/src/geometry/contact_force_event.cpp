/*
 * Builds a force event from a pair's point impulses: normal-weighted manifold sums and the largest
 * single point impulse, each then scaled by 1/dt.
 */
#include "dravik2d/src/geometry/contact_force_event.hpp"

#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

ContactForceEvent ContactForceEvent::from_contact_pair(Real dt, const ContactPair& pair, Real total_force_magnitude) {
    ContactForceEvent event;
    event.collider1 = pair.collider1;
    event.collider2 = pair.collider2;
    event.total_force_magnitude = total_force_magnitude;
    for (const ContactManifold& manifold : pair.manifolds) {
        Real sum = 0.0f;
        for (const TrackedContact& point : manifold.points) {
            sum += point.data.impulse;
            // Strict and starting from 0, so only a positive impulse sets a direction, and a tie
            // keeps the earlier point.
            if (point.data.impulse > event.max_force_magnitude) {
                event.max_force_magnitude = point.data.impulse;
                event.max_force_direction = manifold.data.normal;
            }
        }
        event.total_force += manifold.data.normal * sum;
    }
    const Real inv_dt = inv(dt);
    // Impulses 0.2 and 0.3 on normal (0,1) with dt 0.01 give a total force of (0,50).
    event.total_force *= inv_dt;
    event.max_force_magnitude *= inv_dt;
    return event;
}

}  // namespace dravik2d
