#pragma once

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/contact_pair.hpp"
#include "vistel2d/src/math/vec2.hpp"

namespace dravik2d {

// The contact forces of a pair over one substep.
struct ContactForceEvent {
    ColliderHandle collider1{};
    ColliderHandle collider2{};
    // Σ over the manifolds of normal × their impulse sum, per second.
    Vec2 total_force{};
    // As given by the step: already a force.
    Real total_force_magnitude = 0.0f;
    // The normal of the manifold holding the largest single point impulse.
    Vec2 max_force_direction{};
    // That largest point impulse, per second.
    Real max_force_magnitude = 0.0f;

    // The impulses of the pair's tracked points over dt turned into forces; a dt of magnitude at
    // most 1e-20 gives zero forces. `total_force_magnitude` is taken as it is.
    static ContactForceEvent from_contact_pair(Real dt, const ContactPair& pair, Real total_force_magnitude);

    bool operator==(const ContactForceEvent&) const = default;
};

}  // namespace dravik2d
