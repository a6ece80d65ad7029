/*
 * Builds and runs contact constraints whose solved body, body 2, is a multibody link, while the
 * other body only supplies a frame and a velocity. generate splits a manifold's solver contacts
 * into constraints of up to two points and writes each link row into the shared Jacobian buffer.
 * update moves a constraint to the link's world pose each substep. warmstart and solve apply
 * impulses straight into the multibody's slice of the generalized velocities. resolve_link_rows
 * takes the rows' mass again once the mass matrix has changed.
 */
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_one_body_constraint.hpp"

#include <limits>
#include <optional>

#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_side.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"

namespace dravik2d {

namespace {

// The side is always a slice, since there is no side 1; the slice starts at the multibody's solver
// offset, which is stored as body_index2.
generic_contact_detail::Side load_side(const GenericOneBodyConstraint& c, VecN& generic_vels) {
    generic_contact_detail::Side side;
    side.generalized = true;
    side.slice = generic_slice(generic_vels, c.inner.body_index2, c.ndofs2);
    side.ndofs = c.ndofs2;
    return side;
}

}  // namespace

GenericOneBodyConstraint GenericOneBodyConstraint::invalid() {
    // The largest size_t marks both the offset and the degree count as unset.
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
    const GenericContactBody b2 = GenericContactBody::of(bodies, multibodies, expect_present(frame.handle2));
    // Only a link has Jacobian rows, so a plain body 2 here is fatal.
    if (b2.multibody == nullptr) vistel2d::fatal(MISSING_VALUE);
    const RigidBody& rb2 = *b2.body;
    const std::span<const SolverContact> contacts = m.solver_contacts;
    // Makes room for every point: four rows, each with its solved copy, of ndofs values apiece.
    // For example, 3 dofs and 2 contacts need 24 values past j.
    grow_generic_buffer(jacobians, j + 4 * b2.ndofs * contacts.size());
    if (contacts.empty()) return;

    const GenericOneBodyRows rows{b2, j, jacobians};
    // Each constraint takes up to two contacts: contacts 0 and 1 go to constraint 0, contacts 2
    // and 3 to constraint 1, and so on. builders and constraints need one slot per chunk.
    for (std::size_t first = 0, q = 0; first < contacts.size(); first += 2, ++q) {
        const std::span<const SolverContact> chunk = contact_chunk(contacts, first);
        GenericOneBodyConstraintBuilder& builder = vistel2d::checked_at(builders, q);
        GenericOneBodyConstraint& constraint = vistel2d::checked_at(constraints, q);
        builder.inner.other_body = frame.other_body;
        builder.inner.other_velocity = frame.velocity_for(chunk);
        builder.inner.target = ContactWritebackTarget::of(manifold_index, chunk);
        builder.link = b2.link;
        // This is recorded before generate_contact runs, because the rows advance j past this
        // constraint's values.
        constraint.jacobian_offset = j;
        constraint.ndofs2 = b2.ndofs;
        OneBodyConstraint& inner = constraint.inner;
        inner.body_index2 = static_cast<std::uint32_t>(b2.index);
        inner.point_count = static_cast<std::uint8_t>(chunk.size());
        // No warm start from the last step.
        const ContactInputs in =
            one_body_inputs(frame, builder.inner.other_velocity, contact_body_inputs(rb2), chunk, false);
        // true selects the one-body path. The rows write body 2's Jacobians and give each row its
        // inverse mass, which is 0 when the row is inert.
        generate_contact<true>(in, chunk.size(), rows, inner, builder.inner.points);
    }
}

void GenericOneBodyConstraintBuilder::update(const SubstepContext& substep,
                                             const MultibodyJointSet& multibodies,
                                             GenericOneBodyConstraint& constraint) {
    inner.update_with_positions(substep, link_world_pose(multibodies, link), constraint.inner);
}

void GenericOneBodyConstraint::warmstart(const VecN& jacobians, VecN& generic_vels) const {
    generic_contact_detail::Side s2 = load_side(*this, generic_vels);
    // With n1 = 0, point k's rows start at jacobian_offset + 4 k ndofs2.
    warmstart_generic_contact(inner, jacobian_offset, 0, ndofs2, jacobians, nullptr, s2);
}

void GenericOneBodyConstraint::solve(const VecN& jacobians, VecN& generic_vels, bool solve_normal,
                                     bool solve_friction) {
    // A constraint with no points has no rows to solve.
    if (solve_normal && inner.point_count == 0) return;
    generic_contact_detail::Side s2 = load_side(*this, generic_vels);
    solve_generic_contact(inner, jacobian_offset, 0, ndofs2, jacobians, nullptr, s2, solve_normal, solve_friction);
}

void GenericOneBodyConstraint::resolve_link_rows(VecN& jacobians, Multibody& multibody) {
    // An inert row gives up its impulse, as in the two-body kind.
    const auto resolve = [&](auto& part, std::size_t row) {
        // A row that is already inert stays inert, and its buffer values are left as they are.
        if (part.inv_lhs == 0.0f) return;
        // resolve_link_row rewrites the solved copy in place under the current mass matrix and
        // returns the new J M⁻¹ Jᵀ.
        const std::optional<Real> dot = resolve_link_row(multibody, jacobians, row);
        part.inv_lhs = dot ? inv(*dot) : 0.0f;
        if (!dot) part.impulse = 0.0f;
    };
    for (std::size_t k = 0; k < inner.point_count && k < inner.elements.size(); ++k) {
        OneBodyConstraintElement& e = inner.elements[k];
        // Each point holds the normal row and its solved copy, then the friction row and its copy,
        // each ndofs2 long. For example, ndofs2 = 3 puts point 1's normal row at offset + 12 and
        // its friction row at offset + 18.
        const std::size_t start = jacobian_offset + 4 * k * ndofs2;
        resolve(e.normal_part, start);
        resolve(e.tangent_part, start + 2 * ndofs2);
    }
}

}  // namespace dravik2d
