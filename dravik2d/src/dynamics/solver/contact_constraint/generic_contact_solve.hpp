#pragma once

#include <cstddef>
#include <span>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_point_infos.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/real_ops.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"

namespace dravik2d {

// The iterations of the two generic contact kinds, written once. A side of a generic contact is
// either a slice of the generalized velocities, moved by Jacobian rows over its multibody's
// degrees of freedom, or a solver velocity, moved by the terms of the plain contact rows. The
// generic one-body constraint is the two-body one without side 1.
//
// Jacobian layout of point k: normal row of side 1, normal row of side 2, friction row of
// side 1, friction row of side 2, each n values of the row then n of its mass-matrix-solved
// copy, n being the side's degree-of-freedom count; 4 (n1 + n2) values from
// offset + 4 k (n1 + n2).

namespace generic_contact_detail {

// One side during an iteration. Side 2 sees the direction negated, so both sides share the
// terms: dv += dir · linear + angular_jac · angular, linear += inv_mass ∘ (dir Δ).
struct Side {
    // A slice side. Its slice may be null: a multibody without degrees of freedom has an empty one,
    // and such a side is still no solver velocity.
    bool generalized = false;
    Real* slice = nullptr;
    std::size_t ndofs = 0;
    SolverVel u{};
    Vec2 inv_mass{};

    Real velocity(const Real* jacobian, Vec2 dir, Real angular_jac) const {
        if (generalized) return generic_dot(jacobian, slice, ndofs);
        return dir.dot(u.linear) + angular_jac * u.angular;
    }
    void apply(const Real* solved_jacobian, Vec2 dir, Real angular_jac, Real delta) {
        if (generalized) {
            generic_axpy(slice, delta, solved_jacobian, ndofs);
            return;
        }
        u.linear += inv_mass.component_mul(dir * delta);
        u.angular += angular_jac * delta;
    }
};

// The rows of one point in the Jacobian buffer.
struct PointRows {
    const Real* base;
    std::size_t n1;
    std::size_t n2;

    // Row r (0 normal, 1 friction) of side 1 or 2, and its solved copy.
    const Real* jacobian(std::size_t r, std::size_t side) const {
        return base + r * 2 * (n1 + n2) + (side == 1 ? 0 : 2 * n1);
    }
    const Real* solved(std::size_t r, std::size_t side) const {
        return jacobian(r, side) + (side == 1 ? n1 : n2);
    }
};

template <class Row>
Real angular_jac1(const Row& row) {
    if constexpr (contact_solve_detail::has_body1<Row>) {
        return row.angular_jac1;
    } else {
        return 0.0f;
    }
}

// The sides' velocity error along row r of a point, plus the row's right-hand side.
template <class Row>
Real row_dv(const Side* s1, const Side& s2, const PointRows& rows, std::size_t r, Vec2 dir, const Row& row) {
    const Real v2 = s2.velocity(rows.jacobian(r, 2), -dir, row.angular_jac2);
    if (s1 == nullptr) return v2 + row.rhs;
    return s1->velocity(rows.jacobian(r, 1), dir, angular_jac1(row)) + v2 + row.rhs;
}

template <class Row>
void apply_row(Side* s1, Side& s2, const PointRows& rows, std::size_t r, Vec2 dir, const Row& row, Real delta) {
    if (s1 != nullptr) s1->apply(rows.solved(r, 1), dir, angular_jac1(row), delta);
    s2.apply(rows.solved(r, 2), -dir, row.angular_jac2, delta);
}

// Point k's rows; the constraint's whole Jacobian space beyond the buffer is fatal.
inline PointRows point_rows(const VecN& jacobians, std::size_t offset, std::size_t n1, std::size_t n2,
                            std::size_t point_count, std::size_t k) {
    const std::size_t per_point = 4 * (n1 + n2);
    const Real* all = generic_slice(jacobians, offset, per_point * point_count);
    return {all + per_point * k, n1, n2};
}

}  // namespace generic_contact_detail

// Applies the constraint's current impulses: the normal impulses of every point, then the
// friction impulses.
template <class Inner>
void warmstart_generic_contact(const Inner& c, std::size_t jacobian_offset, std::size_t n1, std::size_t n2,
                               const VecN& jacobians, generic_contact_detail::Side* s1,
                               generic_contact_detail::Side& s2) {
    using namespace generic_contact_detail;
    VISTEL2D_DEBUG_ASSERT(c.point_count <= 2, "A contact constraint holds at most two points.");
    const Vec2 d = c.direction;
    const Vec2 t = d.orthogonal();
    for (std::size_t k = 0; k < c.point_count; ++k) {
        const auto& n = c.elements[k].normal_part;
        apply_row(s1, s2, point_rows(jacobians, jacobian_offset, n1, n2, c.point_count, k), 0, d, n, n.impulse);
    }
    for (std::size_t k = 0; k < c.point_count; ++k) {
        const auto& f = c.elements[k].tangent_part;
        apply_row(s1, s2, point_rows(jacobians, jacobian_offset, n1, n2, c.point_count, k), 1, t, f, f.impulse);
    }
}

// One projected Gauss-Seidel pass over the normal rows and/or the friction rows, point after
// point: the points of a generic contact are never solved as one block.
template <class Inner>
void solve_generic_contact(Inner& c, std::size_t jacobian_offset, std::size_t n1, std::size_t n2,
                           const VecN& jacobians, generic_contact_detail::Side* s1, generic_contact_detail::Side& s2,
                           bool solve_normal, bool solve_friction) {
    using namespace generic_contact_detail;
    VISTEL2D_DEBUG_ASSERT(c.point_count <= 2, "A contact constraint holds at most two points.");
    const Vec2 d = c.direction;
    if (solve_normal) {
        for (std::size_t k = 0; k < c.point_count; ++k) {
            auto& n = c.elements[k].normal_part;
            const PointRows rows = point_rows(jacobians, jacobian_offset, n1, n2, c.point_count, k);
            const Real dv = row_dv(s1, s2, rows, 0, d, n);
            const Real new_impulse = c.cfm_factor * positive_part(n.impulse - n.inv_lhs * dv);
            const Real delta = new_impulse - n.impulse;
            apply_row(s1, s2, rows, 0, d, n, delta);
            n.impulse = new_impulse;
        }
    }
    if (solve_friction) {
        const Vec2 t = d.orthogonal();
        for (std::size_t k = 0; k < c.point_count; ++k) {
            auto& f = c.elements[k].tangent_part;
            const PointRows rows = point_rows(jacobians, jacobian_offset, n1, n2, c.point_count, k);
            const Real limit = c.friction * c.elements[k].normal_part.impulse;
            const Real new_impulse = clamp_friction(f.impulse - f.inv_lhs * row_dv(s1, s2, rows, 1, t, f), limit);
            const Real delta = new_impulse - f.impulse;
            apply_row(s1, s2, rows, 1, t, f, delta);
            f.impulse = new_impulse;
        }
    }
}

}  // namespace dravik2d
