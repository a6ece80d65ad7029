/*
 * Builds and runs contact constraints between two bodies, each side a multibody link, a plain
 * dynamic body or a non-dynamic one. generate classifies both bodies and records in generic_mask
 * which sides read the generalized velocities. It writes the link rows into the shared Jacobian
 * buffer, body 1 before body 2. Each iteration loads both sides, lets the shared generic routines
 * apply the impulses, then stores back only the plain sides, whose velocity was copied out; slice
 * sides change in place. resolve_link_rows takes the row masses again after a mass matrix changes
 * and drops the impulses of rows that become inert.
 */
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_two_body_constraint.hpp"

#include <limits>
#include <optional>

#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_side.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"

namespace dravik2d {

namespace {

// Marks offsets and degree counts as unset.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The side of body `b` (1 or 2) for one iteration: its generalized-velocity slice when its bit
// of the mask is set, else its solver velocity.
generic_contact_detail::Side load_side(const GenericTwoBodyConstraint& c, int b, std::span<SolverVel> vels,
                                       VecN& generic_vels) {
    // Bit 1 stands for body 1 and bit 2 for body 2.
    const bool slice = (c.generic_mask & (b == 1 ? 1 : 2)) != 0;
    const std::size_t index = b == 1 ? c.inner.body_index1 : c.inner.body_index2;
    const std::size_t ndofs = b == 1 ? c.ndofs1 : c.ndofs2;
    generic_contact_detail::Side side;
    side.inv_mass = b == 1 ? c.inner.inv_mass1 : c.inner.inv_mass2;
    // A non-dynamic plain body also has its bit set, but with 0 degrees of freedom and index 0.
    // Its empty slice reads as zero velocity and takes no impulse.
    if (slice) {
        side.generalized = true;
        side.slice = generic_slice(generic_vels, index, ndofs);
        side.ndofs = ndofs;
    } else {
        // This is a copy, so store_side must write it back.
        side.u = vistel2d::checked_at(vels, index);
    }
    return side;
}

void store_side(const GenericTwoBodyConstraint& c, int b, const generic_contact_detail::Side& side,
                std::span<SolverVel> vels) {
    // Slice sides were already changed through their pointer, so only copied solver velocities go
    // back.
    if (!side.generalized) vels[b == 1 ? c.inner.body_index1 : c.inner.body_index2] = side.u;
}

}  // namespace

GenericTwoBodyConstraint GenericTwoBodyConstraint::invalid() {
    // The size fields are set to the largest size_t and every mask bit is set.
    return {TwoBodyConstraint::invalid(), NONE, NONE, NONE, 0xFF};
}

GenericTwoBodyConstraintBuilder GenericTwoBodyConstraintBuilder::invalid() {
    constexpr auto none = std::numeric_limits<std::uint32_t>::max();
    return {TwoBodyConstraintBuilder::invalid(), RigidBodyHandle::from_raw_parts(none, none),
            RigidBodyHandle::from_raw_parts(none, none)};
}

void GenericTwoBodyConstraintBuilder::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                               const RigidBodySet& bodies, MultibodyJointSet& multibodies,
                                               std::span<GenericTwoBodyConstraintBuilder> builders,
                                               std::span<GenericTwoBodyConstraint> constraints, VecN& jacobians,
                                               std::size_t& j) {
    const ContactManifoldData& m = manifold.data;
    const RigidBodyHandle handle1 = expect_present(m.rigid_body1);
    const RigidBodyHandle handle2 = expect_present(m.rigid_body2);
    const GenericContactBody b1 = GenericContactBody::of(bodies, multibodies, handle1);
    const GenericContactBody b2 = GenericContactBody::of(bodies, multibodies, handle2);
    const std::span<const SolverContact> contacts = m.solver_contacts;
    // Plain bodies count 0 degrees of freedom and take no buffer room. For example, a 4-dof link
    // against a plain dynamic body needs 16 values per point.
    grow_generic_buffer(jacobians, j + 4 * (b1.ndofs + b2.ndofs) * contacts.size());
    if (contacts.empty()) return;

    // A side reads its slice when it is a link or is not dynamic, so only a plain dynamic body
    // moves its solver velocity.
    const std::uint8_t mask = static_cast<std::uint8_t>((b1.multibody != nullptr || !b1.dynamic ? 1 : 0) |
                                                        (b2.multibody != nullptr || !b2.dynamic ? 2 : 0));
    const GenericTwoBodyRows rows{b1, b2, j, jacobians};
    // Two contacts go to each constraint, with one builder and one constraint slot per chunk.
    for (std::size_t first = 0, q = 0; first < contacts.size(); first += 2, ++q) {
        const std::span<const SolverContact> chunk = contact_chunk(contacts, first);
        GenericTwoBodyConstraintBuilder& builder = vistel2d::checked_at(builders, q);
        GenericTwoBodyConstraint& constraint = vistel2d::checked_at(constraints, q);
        builder.handle1 = handle1;
        builder.handle2 = handle2;
        builder.inner.target = ContactWritebackTarget::of(manifold_index, chunk);
        // This is taken before generate_contact advances j through the rows.
        constraint.jacobian_offset = j;
        constraint.ndofs1 = b1.ndofs;
        constraint.ndofs2 = b2.ndofs;
        constraint.generic_mask = mask;
        TwoBodyConstraint& inner = constraint.inner;
        inner.body_index1 = static_cast<std::uint32_t>(b1.index);
        inner.body_index2 = static_cast<std::uint32_t>(b2.index);
        inner.point_count = static_cast<std::uint8_t>(chunk.size());
        // inputs() zeroes the inverse mass of a non-dynamic side, so its row terms come out as 0.
        const ContactInputs in = two_body_inputs(m, b1.inputs(), b2.inputs(), chunk);
        // Each row's Jacobians go to the buffer in the order body 1, body 2.
        generate_contact<false>(in, chunk.size(), rows, inner, builder.inner.points);
    }
}

void GenericTwoBodyConstraintBuilder::update(const SubstepContext& substep,
                                             std::span<const SolverBody> solver_bodies,
                                             const MultibodyJointSet& multibodies,
                                             GenericTwoBodyConstraint& constraint) {
    // A link takes its pose from its multibody. Any other body reads the solver body at the index
    // that generate stored.
    const auto pose_of = [&](RigidBodyHandle handle, std::uint32_t body_index) -> const Iso2& {
        if (const MultibodyLinkId* link = multibodies.rigid_body_link(handle)) {
            return link_world_pose(multibodies, *link);
        }
        return vistel2d::checked_at(solver_bodies, body_index).position;
    };
    const Iso2& pose1 = pose_of(handle1, constraint.inner.body_index1);
    const Iso2& pose2 = pose_of(handle2, constraint.inner.body_index2);
    inner.update_with_positions(substep, pose1, pose2, constraint.inner);
}

void GenericTwoBodyConstraint::warmstart(const VecN& jacobians, std::span<SolverVel> vels, VecN& generic_vels) const {
    generic_contact_detail::Side s1 = load_side(*this, 1, vels, generic_vels);
    generic_contact_detail::Side s2 = load_side(*this, 2, vels, generic_vels);
    // &s1 passes side 1. n1 and n2 place each side's rows within a point's 4 (n1 + n2) values.
    warmstart_generic_contact(inner, jacobian_offset, ndofs1, ndofs2, jacobians, &s1, s2);
    store_side(*this, 1, s1, vels);
    store_side(*this, 2, s2, vels);
}

void GenericTwoBodyConstraint::solve(const VecN& jacobians, std::span<SolverVel> vels, VecN& generic_vels,
                                     bool solve_normal, bool solve_friction) {
    generic_contact_detail::Side s1 = load_side(*this, 1, vels, generic_vels);
    generic_contact_detail::Side s2 = load_side(*this, 2, vels, generic_vels);
    solve_generic_contact(inner, jacobian_offset, ndofs1, ndofs2, jacobians, &s1, s2, solve_normal, solve_friction);
    // The store must come after the solve, or the plain sides' impulses would be lost.
    store_side(*this, 1, s1, vels);
    store_side(*this, 2, s2, vels);
}

void GenericTwoBodyConstraint::resolve_link_rows(VecN& jacobians, Multibody* multibody1, Multibody* multibody2) {
    const std::size_t n = ndofs1 + ndofs2;
    // A side's mass along a row: its link's row again, a plain dynamic body's terms, or none.
    const auto side = [&](int b, Multibody* mb, std::size_t row, Vec2 dir, Real angular_jac) -> std::optional<Real> {
        // A plain dynamic side gets its mass from the stored inverse mass and angular term. For
        // example, inv_mass (0.5, 0.5), dir (1, 0) and angular_jac 0.2 give 0.5 + 0.04 = 0.54.
        if ((generic_mask & (b == 1 ? 1 : 2)) == 0) {
            const Vec2 inv_mass = b == 1 ? inner.inv_mass1 : inner.inv_mass2;
            return inv_mass.component_mul(dir).dot(dir) + angular_jac * angular_jac;
        }
        // A slice side given no multibody adds no mass.
        if (mb == nullptr) return 0.0f;
        return resolve_link_row(*mb, jacobians, row);
    };
    // A row the current matrix leaves inert also gives up its impulse: the warm start would
    // apply it through the new image, which is then no motion of the links'.
    const auto resolve = [&](auto& part, Vec2 dir, std::size_t row) {
        if (part.inv_lhs == 0.0f) return;
        // Side 2's row comes 2 ndofs1 values on, after side 1's row and its solved copy.
        const std::size_t row2 = row + 2 * ndofs1;
        const std::optional<Real> m1 = side(1, multibody1, row, dir, part.angular_jac1);
        const std::optional<Real> m2 = side(2, multibody2, row2, dir, part.angular_jac2);
        std::optional<Real> dot;
        // If either side is inert, the whole row is inert.
        if (m1 && m2) {
            // Two links of one multibody need the cross terms, while separate sides simply add.
            dot = multibody1 != nullptr && multibody1 == multibody2
                      ? link_pair_dot(jacobians, row, row2, ndofs1, *m1, *m2)
                      : std::optional(*m1 + *m2);
        }
        part.inv_lhs = dot ? inv(*dot) : 0.0f;
        if (!dot) part.impulse = 0.0f;
    };
    const Vec2 d = inner.direction;
    for (std::size_t k = 0; k < inner.point_count && k < inner.elements.size(); ++k) {
        TwoBodyConstraintElement& e = inner.elements[k];
        // Point k starts 4 k (n1 + n2) values on, and its friction rows begin 2 n values after its
        // normal rows.
        const std::size_t start = jacobian_offset + 4 * k * n;
        resolve(e.normal_part, d, start);
        resolve(e.tangent_part, d.orthogonal(), start + 2 * n);
    }
}

}  // namespace dravik2d
