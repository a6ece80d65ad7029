#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_constraint.hpp"

#include <limits>

#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

OneBodyConstraint OneBodyConstraint::invalid() {
    constexpr auto none = std::numeric_limits<std::uint32_t>::max();
    const OneBodyConstraintElement zero{OneBodyConstraintNormalPart::zero(), OneBodyConstraintTangentPart::zero()};
    return {{}, {}, none, 0.0f, 0.0f, 255, {zero, zero}};
}

void OneBodyConstraintBuilder::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                        const RigidBodySet& bodies, const ContactBodies& gathered,
                                        std::span<OneBodyConstraintBuilder> builders,
                                        std::span<OneBodyConstraint> constraints) {
    const ContactManifoldData& m = manifold.data;
    // Body 2 is always the solved one.
    const OneBodyContactFrame frame = OneBodyContactFrame::of(m, bodies);
    const Vec2 d = frame.direction;
    const Real sigma = frame.sigma;
    const ContactBody rb2 = gathered.get(expect_present(frame.handle2), bodies);
    const SolverBody& other_body = frame.other_body;
    const RigidBodyVelocity& other_velocity = frame.other_velocity;
    const std::span<const SolverContact> contacts = m.solver_contacts;

    const Vec2 t = d.orthogonal();
    const Vec2 c1 = other_body.world_com;
    const Vec2 c2 = rb2.world_com;
    const Vec2 im2 = rb2.inv_mass;
    const Real q2 = rb2.sqrt_inv_inertia;
    const RigidBodyVelocity& v1 = other_velocity;
    const RigidBodyVelocity& v2 = rb2.velocity;

    for (std::size_t first = 0, q = 0; first < contacts.size(); first += 2, ++q) {
        const std::span<const SolverContact> chunk = contact_chunk(contacts, first);
        OneBodyConstraintBuilder& builder = vistel2d::checked_at(builders, q);
        OneBodyConstraint& constraint = vistel2d::checked_at(constraints, q);
        builder.other_body = other_body;
        builder.other_velocity = other_velocity;
        builder.target.manifold_index = manifold_index;
        constraint.direction = d;
        constraint.inv_mass2 = im2;
        constraint.body_index2 = rb2.offset;
        constraint.point_count = static_cast<std::uint8_t>(chunk.size());

        for (std::size_t k = 0; k < chunk.size(); ++k) {
            const SolverContact& s = chunk[k];
            const Vec2 r1 = s.point - c1;
            const Vec2 r2 = s.point - c2;
            const Vec2 vel1 = point_velocity(v1.linvel, v1.angvel, r1);
            const Vec2 vel2 = point_velocity(v2.linvel, v2.angvel, r2);
            constraint.friction = s.friction;
            builder.target.contact_ids[k] = s.contact_id;

            OneBodyConstraintNormalPart& n = constraint.elements[k].normal_part;
            n.angular_jac2 = q2 * r2.perp(-d);
            n.inv_lhs = inv(im2.component_mul(d).dot(d) + n.angular_jac2 * n.angular_jac2);

            OneBodyConstraintTangentPart& f = constraint.elements[k].tangent_part;
            f.angular_jac2 = q2 * r2.perp(-t);
            f.inv_lhs = inv(im2.component_mul(t).dot(t) + f.angular_jac2 * f.angular_jac2);
            start_point_rows(constraint.elements[k], s, (vel1 + s.tangent_velocity * sigma).dot(t));

            builder.points[k] = frame.point_infos(s, rb2.position, vel1, vel2);
        }

        if (chunk.size() == 2) {
            OneBodyConstraintNormalPart& n0 = constraint.elements[0].normal_part;
            OneBodyConstraintNormalPart& n1 = constraint.elements[1].normal_part;
            const Real a01 = im2.component_mul(d).dot(d) + n0.angular_jac2 * n1.angular_jac2;
            compute_two_point_block(n0.inv_lhs, n1.inv_lhs, a01, chunk[0].dist, chunk[1].dist, n0.block, n1.block);
        }
    }
}

void OneBodyConstraintBuilder::update(const ContactCoefficients& coefs, Real t,
                                      std::span<const SolverBody> solver_bodies, OneBodyConstraint& constraint) {
    update_with_positions(coefs, t, vistel2d::checked_at(solver_bodies, constraint.body_index2).position, constraint);
}

void OneBodyConstraintBuilder::update_with_positions(const ContactCoefficients& coefs, Real t, const Iso2& pose2,
                                                     OneBodyConstraint& constraint) {
    update_contact_points(coefs, t, other_pose(t), pose2, constraint.direction, constraint.point_count, points,
                          constraint.elements);
    constraint.cfm_factor = coefs.cfm_factor;
}

}  // namespace dravik2d
