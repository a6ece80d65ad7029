#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"

namespace dravik2d {

OneBodyContactFrame OneBodyContactFrame::of(const ContactManifoldData& m, const RigidBodySet& bodies) {
    const bool flipped = m.relative_dominance < 0;
    const std::optional<RigidBodyHandle>& handle1 = flipped ? m.rigid_body2 : m.rigid_body1;
    const RigidBody* rb1 = handle1 ? &bodies.index(*handle1) : nullptr;
    return {flipped ? m.normal : -m.normal,
            flipped ? -1.0f : 1.0f,
            rb1,
            solved_body(m),
            rb1 != nullptr ? SolverBody::from(*rb1) : SolverBody{},
            rb1 != nullptr ? rb1->velocity : RigidBodyVelocity::zero()};
}

}  // namespace dravik2d
