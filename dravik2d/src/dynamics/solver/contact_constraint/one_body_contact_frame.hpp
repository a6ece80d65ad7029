#pragma once

#include <optional>
#include <span>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"

namespace dravik2d {

// A one-body manifold (relative dominance not 0) seen from its solved body, body 2: the bodies
// swap when the relative dominance is below 0. Body 1, possibly absent, moves on its own with
// its velocity at generation.
struct OneBodyContactFrame {
    // d: the direction of the normal force on body 1.
    Vec2 direction;
    // −1 when the bodies swapped, else 1.
    Real sigma;
    // Null when absent.
    const RigidBody* body1;
    std::optional<RigidBodyHandle> handle2;
    // Body 1 as built by `SolverBody::from`, the default record when absent.
    SolverBody other_body;
    // Body 1's velocity; zero when absent.
    RigidBodyVelocity other_velocity;
    // How far from its centre of mass body 1's colliders reach; infinite when absent.
    Real reach;

    // The body a one-body manifold moves.
    static OptionalHandle<RigidBodyHandle> solved_body(const ContactManifoldData& m) {
        return m.relative_dominance < 0 ? m.rigid_body1 : m.rigid_body2;
    }
    // A stale body 1 is fatal ("No element at index").
    static OneBodyContactFrame of(const ContactManifoldData& m, const RigidBodySet& bodies);

    // Body 1's velocity as the constraint over the solver contacts `chunk` reads it. A point far
    // beyond body 1's colliders (the middle of a deep penetration) would see body 1's rotation at
    // a lever arm no part of it has, and that arm grows as the solved body slides deeper: there
    // the rotation is scaled so that the point moves no faster than body 1's reach allows.
    // Unchanged for every point within twice the reach (plus the gap of a separated point).
    RigidBodyVelocity velocity_for(std::span<const SolverContact> chunk) const;

};

}  // namespace dravik2d
