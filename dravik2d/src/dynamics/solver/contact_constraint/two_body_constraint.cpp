#include "dravik2d/src/dynamics/solver/contact_constraint/two_body_constraint.hpp"

#include <limits>
#include <string>

#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

TwoBodyConstraint TwoBodyConstraint::invalid() {
    constexpr auto none = std::numeric_limits<std::uint32_t>::max();
    const TwoBodyConstraintElement zero{TwoBodyConstraintNormalPart::zero(), TwoBodyConstraintTangentPart::zero()};
    return {{}, {}, {}, none, none, 0.0f, 0.0f, 255, {zero, zero}};
}

void TwoBodyConstraintBuilder::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                        const RigidBodySet& bodies, const ContactBodies& gathered,
                                        std::span<TwoBodyConstraintBuilder> builders,
                                        std::span<TwoBodyConstraint> constraints) {
    const ContactManifoldData& m = manifold.data;
    if (m.relative_dominance != 0) vistel2d::fatal_assert_eq_text(std::to_string(m.relative_dominance), "0");
    const ContactBody rb1 = gathered.get(expect_present(m.rigid_body1), bodies);
    const ContactBody rb2 = gathered.get(expect_present(m.rigid_body2), bodies);
    const std::span<const SolverContact> contacts = m.solver_contacts;

    const Vec2 d = -m.normal;
    const Vec2 t = d.orthogonal();
    const Vec2 c1 = rb1.world_com;
    const Vec2 c2 = rb2.world_com;
    const Vec2 im1 = rb1.inv_mass;
    const Vec2 im2 = rb2.inv_mass;
    const Real q1 = rb1.sqrt_inv_inertia;
    const Real q2 = rb2.sqrt_inv_inertia;
    const RigidBodyVelocity& v1 = rb1.velocity;
    const RigidBodyVelocity& v2 = rb2.velocity;
    const Vec2 im_sum = im1 + im2;

    for (std::size_t first = 0, q = 0; first < contacts.size(); first += 2, ++q) {
        const std::span<const SolverContact> chunk = contact_chunk(contacts, first);
        TwoBodyConstraintBuilder& builder = vistel2d::checked_at(builders, q);
        TwoBodyConstraint& constraint = vistel2d::checked_at(constraints, q);
        constraint.direction = d;
        constraint.inv_mass1 = im1;
        constraint.inv_mass2 = im2;
        constraint.body_index1 = rb1.offset;
        constraint.body_index2 = rb2.offset;
        constraint.point_count = static_cast<std::uint8_t>(chunk.size());
        builder.target.manifold_index = manifold_index;

        for (std::size_t k = 0; k < chunk.size(); ++k) {
            const SolverContact& s = chunk[k];
            const Vec2 r1 = s.point - c1;
            const Vec2 r2 = s.point - c2;
            const Vec2 vel1 = point_velocity(v1.linvel, v1.angvel, r1);
            const Vec2 vel2 = point_velocity(v2.linvel, v2.angvel, r2);
            constraint.friction = s.friction;
            builder.target.contact_ids[k] = s.contact_id;

            TwoBodyConstraintNormalPart& n = constraint.elements[k].normal_part;
            n.angular_jac1 = q1 * r1.perp(d);
            n.angular_jac2 = q2 * r2.perp(-d);
            n.inv_lhs =
                inv(im_sum.component_mul(d).dot(d) + n.angular_jac1 * n.angular_jac1 + n.angular_jac2 * n.angular_jac2);

            TwoBodyConstraintTangentPart& f = constraint.elements[k].tangent_part;
            f.angular_jac1 = q1 * r1.perp(t);
            f.angular_jac2 = q2 * r2.perp(-t);
            f.inv_lhs =
                inv(im_sum.component_mul(t).dot(t) + f.angular_jac1 * f.angular_jac1 + f.angular_jac2 * f.angular_jac2);
            start_point_rows(constraint.elements[k], s, s.tangent_velocity.dot(t));

            ContactPointInfos& p = builder.points[k];
            p.tangent_velocity = s.tangent_velocity;
            p.local_point1 = rb1.position.inverse_transform_point(s.point);
            p.local_point2 = rb2.position.inverse_transform_point(s.point);
            p.distance = s.dist;
            p.base_normal_rhs = ((vel1 - vel2).dot(d) * restitution_gate(s)) * s.restitution;
            p.accumulated_impulse = 0.0f;
            p.accumulated_tangent_impulse = 0.0f;
        }

        if (chunk.size() == 2) {
            TwoBodyConstraintNormalPart& n0 = constraint.elements[0].normal_part;
            TwoBodyConstraintNormalPart& n1 = constraint.elements[1].normal_part;
            const Real a01 =
                im_sum.component_mul(d).dot(d) + n0.angular_jac1 * n1.angular_jac1 + n0.angular_jac2 * n1.angular_jac2;
            compute_two_point_block(n0.inv_lhs, n1.inv_lhs, a01, chunk[0].dist, chunk[1].dist, n0.block, n1.block);
        }
    }
}

void TwoBodyConstraintBuilder::update(const ContactCoefficients& coefs, Real t,
                                      std::span<const SolverBody> solver_bodies, TwoBodyConstraint& constraint) {
    const SolverBody& b1 = vistel2d::checked_at(solver_bodies, constraint.body_index1);
    const SolverBody& b2 = vistel2d::checked_at(solver_bodies, constraint.body_index2);
    update_with_positions(coefs, t, b1.position, b2.position, constraint);
}

void TwoBodyConstraintBuilder::update_with_positions(const ContactCoefficients& coefs, Real t, const Iso2& pose1,
                                                     const Iso2& pose2, TwoBodyConstraint& constraint) {
    update_contact_points(coefs, t, pose1, pose2, constraint.direction, constraint.point_count, points,
                          constraint.elements);
    constraint.cfm_factor = coefs.cfm_factor;
}

}  // namespace dravik2d
