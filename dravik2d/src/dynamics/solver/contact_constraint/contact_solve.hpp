#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_point_infos.hpp"
#include "dravik2d/src/dynamics/solver/real_ops.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// The iterations of the two contact kinds, written once: a one-body constraint is a two-body one
// without body 1, whose terms its rows lack; and once for one constraint and for four in lanes
// (`ContactConstraintLanes`). They run in the solver's innermost loops, so they are inline. A body
// index beyond the velocities is fatal (lanes have theirs checked when they are built).

namespace contact_solve_detail {

template <class Row>
constexpr bool has_body1 = requires(const Row& row) {
    row.angular_jac1;
};

// The velocity error of a row along `dir` plus the right-hand side `rhs`.
template <class Vec, class Row, class Vel, class R>
auto row_dv(const Vec& dir, const Row& row, const Vel& u1, const Vel& u2, R rhs) {
    if constexpr (has_body1<Row>) {
        return dir.dot(u1.linear) + row.angular_jac1 * u1.angular - dir.dot(u2.linear) + row.angular_jac2 * u2.angular +
               rhs;
    } else {
        return -dir.dot(u2.linear) + row.angular_jac2 * u2.angular + rhs;
    }
}

// The same with the row's right-hand side, without its bias when WITHOUT_BIAS.
template <bool WITHOUT_BIAS, class Vec, class Row, class Vel>
auto row_dv(const Vec& dir, const Row& row, const Vel& u1, const Vel& u2) {
    return row_dv(dir, row, u1, u2, WITHOUT_BIAS ? row.rhs_without_bias : row.rhs);
}

template <class Row>
constexpr bool keeps_rhs_without_bias = requires(const Row& row) {
    row.rhs_without_bias;
};

// The tangent velocities of a constraint whose tangent rows keep them in their bias-free
// right-hand sides: never asked for.
struct TangentVelocityInRhs {
    template <class K>
    void operator()(K) const {}
};

// Applies the linear impulse `lin` and the angular impulses of rows a and b (impulses la, lb).
template <class Constraint, class Vec, class RowA, class RowB, class R, class Vel>
void apply_two_rows(const Constraint& c, const Vec& lin, const RowA& a, R la, const RowB& b, R lb, Vel& u1, Vel& u2) {
    if constexpr (has_body1<RowA>) {
        u1.linear += c.inv_mass1.component_mul(lin);
        u1.angular += a.angular_jac1 * la + b.angular_jac1 * lb;
    }
    u2.linear -= c.inv_mass2.component_mul(lin);
    u2.angular += a.angular_jac2 * la + b.angular_jac2 * lb;
}

// Applies the impulse `delta` of one row along `dir`.
template <class Constraint, class Vec, class Row, class R, class Vel>
void apply_row(const Constraint& c, const Vec& dir, const Row& row, R delta, Vel& u1, Vel& u2) {
    const Vec lin = dir * delta;
    if constexpr (has_body1<Row>) {
        u1.linear += c.inv_mass1.component_mul(lin);
        u1.angular += row.angular_jac1 * delta;
    }
    u2.linear -= c.inv_mass2.component_mul(lin);
    u2.angular += row.angular_jac2 * delta;
}

template <class Constraint>
constexpr bool is_two_body = requires(const Constraint& c) {
    c.body_index1;
};

// Four constraints in lanes (`ContactConstraintLanes`) rather than one.
template <class Constraint>
constexpr bool in_lanes = is_lanes<std::remove_cvref_t<decltype(std::declval<Constraint>().friction)>>;

// Always inline, like their callers: out of line they cost about 1 % of a step's instructions.
template <class Constraint>
[[gnu::always_inline]] inline auto load_body2(const Constraint& c, std::span<SolverVel> vels) {
    if constexpr (in_lanes<Constraint>) {
        return gather_vels(vels, c.body_index2);
    } else {
        return vistel2d::checked_at(vels, c.body_index2);
    }
}

template <class Constraint>
[[gnu::always_inline]] inline auto load_body1(const Constraint& c, std::span<SolverVel> vels) {
    if constexpr (!is_two_body<Constraint>) {
        return decltype(load_body2(c, vels)){};
    } else if constexpr (in_lanes<Constraint>) {
        return gather_vels(vels, c.body_index1);
    } else {
        return vistel2d::checked_at(vels, c.body_index1);
    }
}

// Body 1 first: a constraint on one body twice leaves body 2's result, as the lanes do. Lanes
// store all four: the unused ones repeat lane 0 (its bodies, its data), so they compute lane 0's
// bits and store them again where lane 0 did.
template <class Constraint, class Vel>
[[gnu::always_inline]] inline void store(const Constraint& c, std::span<SolverVel> vels, const Vel& u1, const Vel& u2) {
    if constexpr (in_lanes<Constraint>) {
        // The offsets taken first: a velocity store might alias the record as far as the
        // compiler knows, and it would read every offset again after each store.
        const LaneBodies body2 = c.body_index2;
        if constexpr (is_two_body<Constraint>) {
            const LaneBodies body1 = c.body_index1;
            scatter_vels(vels, body1, LANES, u1);
        }
        scatter_vels(vels, body2, LANES, u2);
    } else {
        if constexpr (is_two_body<Constraint>) vels[c.body_index1] = u1;
        vels[c.body_index2] = u2;
    }
}

// The constraint's point count: N when the caller knows it (1 or 2), else its own.
template <std::size_t N, class Constraint>
std::size_t points_of(const Constraint& c) {
    if constexpr (N == 0) {
        return c.point_count;
    } else {
        return N;
    }
}

}  // namespace contact_solve_detail

// Applies the constraint's current impulses to its bodies' velocities. N: its point count when
// known at compile time (1 or 2, so that the per-point loops unroll), else 0.
template <std::size_t N = 0, class Constraint>
[[gnu::always_inline]] inline void warmstart_contact(const Constraint& c, std::span<SolverVel> vels) {
    using namespace contact_solve_detail;
    const std::size_t points = points_of<N>(c);
    auto u1 = load_body1(c, vels);
    auto u2 = load_body2(c, vels);
    const auto d = c.direction;
    const auto t = d.orthogonal();
    for (std::size_t k = 0; k < points; ++k) {
        const auto& n = c.elements[k].normal_part;
        const auto& f = c.elements[k].tangent_part;
        apply_two_rows(c, d * n.impulse + t * f.impulse, n, n.impulse, f, f.impulse, u1, u2);
    }
    store(c, vels, u1, u2);
}

// One projected Gauss-Seidel pass over the normal rows (two points solved as one block, softened
// by `cfm_factor`) and/or the friction rows, each bounded by its point's normal impulse. N: as for
// `warmstart_contact`. WITHOUT_BIAS: every row's bias-free right-hand side in place of its own;
// a tangent row that keeps none has tangent_velocity(k).dot(tangent), point k's tangent velocity
// along it.
template <std::size_t N = 0, bool WITHOUT_BIAS = false, class Constraint, class R,
          class TangentVelocity = contact_solve_detail::TangentVelocityInRhs>
[[gnu::always_inline]] inline void solve_contact(Constraint& c, std::span<SolverVel> vels, R cfm_factor, bool solve_normal, bool solve_friction,
                                                 TangentVelocity&& tangent_velocity = {}) {
    using namespace contact_solve_detail;
    const std::size_t points = points_of<N>(c);
    auto u1 = load_body1(c, vels);
    auto u2 = load_body2(c, vels);
    const auto d = c.direction;

    if (solve_normal && points == 1) {
        auto&& n = c.elements[0].normal_part;
        const auto new_impulse = cfm_factor * positive_part(n.impulse - n.inv_lhs * row_dv<WITHOUT_BIAS>(d, n, u1, u2));
        const auto delta = new_impulse - n.impulse;
        n.impulse = new_impulse;
        apply_row(c, d, n, delta, u1, u2);
    } else if (solve_normal && points == 2) {
        auto&& n0 = c.elements[0].normal_part;
        auto&& n1 = c.elements[1].normal_part;
        const auto dv0 = row_dv<WITHOUT_BIAS>(d, n0, u1, u2);
        const auto dv1 = row_dv<WITHOUT_BIAS>(d, n1, u1, u2);
        const auto next = solve_two_point_block(n0.impulse, n1.impulse, dv0, dv1, n0.block, n1.block, n0.inv_lhs,
                                                n1.inv_lhs, cfm_factor);
        const auto delta0 = next.lambda0 - n0.impulse;
        const auto delta1 = next.lambda1 - n1.impulse;
        apply_two_rows(c, d * (delta0 + delta1), n0, delta0, n1, delta1, u1, u2);
        n0.impulse = next.lambda0;
        n1.impulse = next.lambda1;
    }

    if (solve_friction) {
        const auto t = d.orthogonal();
        for (std::size_t k = 0; k < points; ++k) {
            auto&& f = c.elements[k].tangent_part;
            const auto limit = c.friction * c.elements[k].normal_part.impulse;
            const auto rhs = [&] {
                if constexpr (!WITHOUT_BIAS) {
                    return f.rhs;
                } else if constexpr (keeps_rhs_without_bias<std::remove_cvref_t<decltype(f)>>) {
                    return f.rhs_without_bias;
                } else {
                    return tangent_velocity(k).dot(t);
                }
            }();
            const auto new_impulse = clamp_friction(f.impulse - f.inv_lhs * row_dv(t, f, u1, u2, rhs), limit);
            const auto delta = new_impulse - f.impulse;
            f.impulse = new_impulse;
            apply_row(c, t, f, delta, u1, u2);
        }
    }

    store(c, vels, u1, u2);
}

// For the stabilization passes: no softness, no bias.
template <class Constraint>
void remove_contact_bias(Constraint& c) {
    c.cfm_factor = splat<std::remove_cvref_t<decltype(c.cfm_factor)>>(1.0f);
    for (std::size_t k = 0; k < c.point_count; ++k) {
        c.elements[k].normal_part.rhs = c.elements[k].normal_part.rhs_without_bias;
        c.elements[k].tangent_part.rhs = c.elements[k].tangent_part.rhs_without_bias;
    }
}

}  // namespace dravik2d
