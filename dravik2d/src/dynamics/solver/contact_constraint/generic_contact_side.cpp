#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_side.hpp"

#include <algorithm>

namespace dravik2d {

namespace {

// The least share of its sides' own masses a row between two links of one multibody keeps
// after the cross terms, about a hundred float epsilons.
constexpr Real MIN_LINK_PAIR_SHARE = 1.0e-5f;

}  // namespace

GenericContactBody GenericContactBody::of(const RigidBodySet& bodies, MultibodyJointSet& multibodies,
                                          RigidBodyHandle handle) {
    GenericContactBody b;
    b.body = &bodies.index(handle);
    b.dynamic = b.body->body_type == RigidBodyType::Dynamic;
    if (const MultibodyLinkId* link = multibodies.rigid_body_link(handle)) {
        b.multibody = &multibodies.index_mut(link->multibody);
        b.link = *link;
        b.index = b.multibody->solver_offset;
        b.ndofs = b.multibody->dof_count;
    } else if (b.dynamic) {
        b.index = b.body->island.island_offset;
    }
    return b;
}

Real GenericContactBody::projected_mass(Vec2 dir, Real torque, Real angular_jac, std::size_t& j,
                                        VecN& jacobians) const {
    if (multibody != nullptr) return multibody->fill_jacobians(link.id, dir, torque, j, jacobians).first;
    if (!dynamic) return 0.0f;
    return body->mass_props.effective_inverse_mass.component_mul(dir).dot(dir) + angular_jac * angular_jac;
}

ContactRowTerms<Real> GenericTwoBodyRows::row(Vec2 dir, Vec2 r1, Vec2 r2) const {
    // A body that is not dynamic has no angular terms.
    const Real torque1 = r1.perp(dir);
    const Real torque2 = r2.perp(-dir);
    const Real aj1 = b1.dynamic ? b1.body->mass_props.effective_inverse_inertia_sqrt * torque1 : 0.0f;
    const Real aj2 = b2.dynamic ? b2.body->mass_props.effective_inverse_inertia_sqrt * torque2 : 0.0f;
    const std::size_t j1 = j;
    const Real m1 = b1.projected_mass(dir, torque1, aj1, j, jacobians);
    const std::size_t j2 = j;
    const Real m2 = b2.projected_mass(-dir, torque2, aj2, j, jacobians);
    const Real free1 = b1.free_mass(m1, dir, torque1);
    const Real free2 = b2.free_mass(m2, -dir, torque2);
    bool inert = b1.unsound_row(m1, free1, jacobians, j1) || b2.unsound_row(m2, free2, jacobians, j2);
    Real dot = m1 + m2;
    if (b1.multibody != nullptr && b1.multibody == b2.multibody && b1.ndofs != 0) {
        // Two links of one multibody share its velocity slice: the row J1 + J2 has the mass
        // (J1 + J2)·M⁻¹·(J1 + J2), whose cross terms the sides' own products leave out. Where the
        // joints leave the links no motion apart along the row, the cross terms cancel the rest,
        // and what rounding leaves is no mass to invert. That rest is the rounding of four terms
        // as large as m1 + m2, far above the floor of a joint row its locks span: on two welded
        // links it is about 1e-7 of m1 + m2, and its inverse threw them to hundreds of rad/s.
        const std::optional<Real> pair = link_pair_dot(jacobians, j1, j2, b1.ndofs, m1, m2);
        inert = inert || !pair;
        dot = pair.value_or(0.0f);
    }
    inert = inert || starved_contact_row(dot, free1 + free2);
    return {aj1, aj2, inert ? 0.0f : inv(dot)};
}

std::optional<Real> link_pair_dot(const VecN& jacobians, std::size_t row1, std::size_t row2, std::size_t n, Real m1,
                                  Real m2) {
    const Real* r1 = generic_slice(jacobians, row1, 2 * n);
    const Real* r2 = generic_slice(jacobians, row2, 2 * n);
    const Real dot = (m1 + m2) + (generic_dot(r1, r2 + n, n) + generic_dot(r2, r1 + n, n));
    if (!(dot >= (m1 + m2) * MIN_LINK_PAIR_SHARE)) return std::nullopt;
    return dot;
}

std::optional<Real> resolve_link_row(Multibody& multibody, VecN& jacobians, std::size_t row) {
    const std::size_t n = multibody.dof_count;
    Real* entries = generic_slice(jacobians, row, 2 * n);
    std::copy(entries, entries + n, entries + n);
    multibody.inv_mass_mul(jacobians.segment(static_cast<Eigen::Index>(row + n), static_cast<Eigen::Index>(n)));
    const Real dot = generic_dot(entries, entries + n, n);
    if (!(dot > 0.0f) || multibody.damping_borne(entries + n, dot)) return std::nullopt;
    return dot;
}

}  // namespace dravik2d
