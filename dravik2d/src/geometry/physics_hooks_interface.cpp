#include "dravik2d/src/geometry/physics_hooks_interface.hpp"

#include "vistel2d/src/math/rot2.hpp"

namespace dravik2d {

namespace {

// The one-way platform's state, kept in the manifold's user word.
enum OnewayState : std::uint32_t { UNKNOWN = 0, ALLOWED = 1, FORBIDDEN = 2 };

}  // namespace

void ContactModificationContext::update_as_oneway_platform(Vec2 allowed_local_normal, Real allowed_angle) {
    const Vec2 local_normal = manifold.local_normal1;
    // A NaN makes the contact not allowed.
    const bool allowed =
        allowed_local_normal.dot(local_normal) >= vistel2d::Rot2::from_angle(allowed_angle).cos_angle();

    switch (user_data) {
        case ALLOWED:
            if (solver_contacts.empty()) user_data = UNKNOWN;
            return;
        case FORBIDDEN: {
            // Forbidden until the bodies have separated while the normal is allowed again.
            bool separated = true;
            for (const SolverContact& contact : solver_contacts) separated = separated && contact.dist > 0.0f;
            if (allowed && separated) {
                user_data = ALLOWED;
            } else {
                solver_contacts.clear();
            }
            return;
        }
        default:
            // UNKNOWN, and any value the hook did not write: starting over is always safe.
            if (allowed) {
                user_data = ALLOWED;
                return;
            }
            solver_contacts.clear();
            // A degenerate normal decides nothing.
            if (local_normal.norm_squared() > 0.1f) user_data = FORBIDDEN;
            return;
    }
}

}  // namespace dravik2d
