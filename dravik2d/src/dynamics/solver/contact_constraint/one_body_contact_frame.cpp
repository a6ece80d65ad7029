#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"

#include <cmath>
#include <limits>

namespace dravik2d {

OneBodyContactFrame OneBodyContactFrame::of(const ContactManifoldData& m, const RigidBodySet& bodies) {
    const bool flipped = m.relative_dominance < 0;
    const OptionalHandle<RigidBodyHandle> handle1 = flipped ? m.rigid_body2 : m.rigid_body1;
    const RigidBody* rb1 = handle1 ? &bodies.index(*handle1) : nullptr;
    return {flipped ? m.normal : -m.normal,
            flipped ? -1.0f : 1.0f,
            rb1,
            solved_body(m),
            rb1 != nullptr ? SolverBody::from(*rb1) : SolverBody{},
            rb1 != nullptr ? rb1->velocity : RigidBodyVelocity::zero(),
            rb1 != nullptr ? rb1->ccd.ccd_max_distance +
                                 (rb1->mass_props.world_center_of_mass - rb1->pos.position.translation).norm()
                           : std::numeric_limits<Real>::infinity()};
}

RigidBodyVelocity OneBodyContactFrame::velocity_for(std::span<const SolverContact> chunk) const {
    RigidBodyVelocity v = other_velocity;
    // A body that does not turn (the fixed ground) has nothing to scale.
    if (v.angvel == 0.0f) return v;
    Real scale = 1.0f;
    for (const SolverContact& s : chunk) {
        const Real arm = (s.point - other_body.world_com).norm();
        // The point's witness on body 1 is part of it even when `reach` is out of date.
        const Vec2 witness1 = s.point + direction * (s.dist * 0.5f);
        const Real own = std::fmax(reach, (witness1 - other_body.world_com).norm());
        const Real limit = 2.0f * own + std::fmax(s.dist, 0.0f);
        // Not taken for NaN.
        if (arm > limit) scale = std::fmin(scale, limit / arm);
    }
    if (scale < 1.0f) v.angvel *= scale;
    return v;
}

}  // namespace dravik2d
