#include "dravik2d/src/dynamics/solver/contact_constraint/generic_one_body_constraint.hpp"

#include <limits>

#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_side.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

namespace {

generic_contact_detail::Side load_side(const GenericOneBodyConstraint& c, VecN& generic_vels) {
    generic_contact_detail::Side side;
    side.slice = generic_slice(generic_vels, c.inner.body_index2, c.ndofs2);
    side.ndofs = c.ndofs2;
    return side;
}

}  // namespace

GenericOneBodyConstraint GenericOneBodyConstraint::invalid() {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    return {OneBodyConstraint::invalid(), none, none};
}

void GenericOneBodyConstraintBuilder::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                               const RigidBodySet& bodies, MultibodyJointSet& multibodies,
                                               std::span<GenericOneBodyConstraintBuilder> builders,
                                               std::span<GenericOneBodyConstraint> constraints, VecN& jacobians,
                                               std::size_t& j) {
    const ContactManifoldData& m = manifold.data;
    // Body 2 is always the solved one.
    const OneBodyContactFrame frame = OneBodyContactFrame::of(m, bodies);
    const Vec2 d = frame.direction;
    const GenericContactBody b2 = GenericContactBody::of(bodies, multibodies, expect_present(frame.handle2));
    if (b2.multibody == nullptr) vistel2d::fatal(MISSING_VALUE);
    const RigidBody& rb2 = *b2.body;
    const std::span<const SolverContact> contacts = m.solver_contacts;
    grow_generic_buffer(jacobians, j + 4 * b2.ndofs * contacts.size());
    if (contacts.empty()) return;

    const Vec2 t = d.orthogonal();
    const Vec2 c1 = frame.other_body.world_com;
    const Vec2 c2 = rb2.mass_props.world_center_of_mass;
    const RigidBodyVelocity& v1 = frame.other_velocity;
    const RigidBodyVelocity& v2 = rb2.velocity;

    for (std::size_t first = 0, q = 0; first < contacts.size(); first += 2, ++q) {
        const std::span<const SolverContact> chunk = contact_chunk(contacts, first);
        GenericOneBodyConstraintBuilder& builder = vistel2d::checked_at(builders, q);
        GenericOneBodyConstraint& constraint = vistel2d::checked_at(constraints, q);
        OneBodyConstraint& inner = constraint.inner;
        builder.inner.other_body = frame.other_body;
        builder.inner.other_velocity = frame.other_velocity;
        builder.inner.target.manifold_index = manifold_index;
        builder.link = b2.link;
        constraint.jacobian_offset = j;
        constraint.ndofs2 = b2.ndofs;
        inner.direction = d;
        inner.inv_mass2 = rb2.mass_props.effective_inverse_mass;
        inner.body_index2 = static_cast<std::uint32_t>(b2.index);
        inner.point_count = static_cast<std::uint8_t>(chunk.size());

        for (std::size_t k = 0; k < chunk.size(); ++k) {
            const SolverContact& s = chunk[k];
            const Vec2 r2 = s.point - c2;
            const Vec2 vel1 = point_velocity(v1.linvel, v1.angvel, s.point - c1);
            const Vec2 vel2 = point_velocity(v2.linvel, v2.angvel, r2);
            inner.friction = s.friction;
            builder.inner.target.contact_ids[k] = s.contact_id;

            OneBodyConstraintNormalPart& n = inner.elements[k].normal_part;
            n.angular_jac2 = 0.0f;
            n.inv_lhs = inv(b2.projected_mass(-d, r2.perp(-d), 0.0f, j, jacobians));
            OneBodyConstraintTangentPart& f = inner.elements[k].tangent_part;
            f.angular_jac2 = 0.0f;
            f.inv_lhs = inv(b2.projected_mass(-t, r2.perp(-t), 0.0f, j, jacobians));
            start_point_rows(inner.elements[k], s, (vel1 + s.tangent_velocity * frame.sigma).dot(t));
            // No warm start from the last step.
            n.impulse = 0.0f;
            f.impulse = 0.0f;

            builder.inner.points[k] = frame.point_infos(s, rb2.pos.position, vel1, vel2);
        }
    }
}

void GenericOneBodyConstraintBuilder::update(const ContactCoefficients& coefs, Real t,
                                             const MultibodyJointSet& multibodies,
                                             GenericOneBodyConstraint& constraint) {
    inner.update_with_positions(coefs, t, link_world_pose(multibodies, link), constraint.inner);
}

void GenericOneBodyConstraint::warmstart(const VecN& jacobians, VecN& generic_vels) const {
    generic_contact_detail::Side s2 = load_side(*this, generic_vels);
    warmstart_generic_contact(inner, jacobian_offset, 0, ndofs2, jacobians, nullptr, s2);
}

void GenericOneBodyConstraint::solve(const VecN& jacobians, VecN& generic_vels, bool solve_normal,
                                     bool solve_friction) {
    if (solve_normal && inner.point_count == 0) return;
    generic_contact_detail::Side s2 = load_side(*this, generic_vels);
    solve_generic_contact(inner, jacobian_offset, 0, ndofs2, jacobians, nullptr, s2, solve_normal, solve_friction);
}

}  // namespace dravik2d
