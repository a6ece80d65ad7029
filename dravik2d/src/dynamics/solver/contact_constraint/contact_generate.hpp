#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_body.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_point_infos.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

// The building of a contact constraint, written once for the four kinds (one-body and two-body,
// plain and of multibody links) and, for the plain kinds, once for one constraint and for four
// side by side in lanes: every lane does the operations of the one-constraint form.

// What a constraint reads of one solver contact. The first nine numbers are the solver
// contact's own, in its order, so that lanes take them from four solver contacts by transposes.
template <class R>
struct ContactPointInputsOf {
    LaneVec2<R> point;
    LaneVec2<R> tangent_velocity;
    R dist;
    R friction;
    R restitution;
    R warmstart_impulse;
    R warmstart_tangent_impulse;
    // 1 when the point bounces (`restitution_gate`), else 0.
    R gate;
};

// Everything one constraint is built from, in one record so that four of them go into lanes by
// transposes (`put_lanes`).
template <class R>
struct ContactInputsOf {
    // d: the direction of the normal force on body 1.
    LaneVec2<R> direction;
    // One-body kinds: −1 when the solved body is the manifold's first, else 1; and 1 when body 1
    // (the one moving on its own) is present, else 0.
    R sigma;
    R has_body1;
    ContactBodyInputsOf<R> body1;
    ContactBodyInputsOf<R> body2;
    std::array<ContactPointInputsOf<R>, 2> points;
};

using ContactInputs = ContactInputsOf<Real>;

// The solver contact `s` as a constraint reads it; without its warm-start impulses when `warmstart`
// is false.
inline ContactPointInputsOf<Real> contact_point_inputs(const SolverContact& s, bool warmstart = true) {
    return {s.point,
            s.tangent_velocity,
            s.dist,
            s.friction,
            s.restitution,
            warmstart ? s.warmstart_impulse : 0.0f,
            warmstart ? s.warmstart_tangent_impulse : 0.0f,
            restitution_gate(s)};
}

// The inputs of a two-body constraint (d = −normal) over the solver contacts `chunk`, written in
// place: the points beyond the chunk are left as they were (the building reads only the chunk's).
inline void put_two_body_inputs(ContactInputs& in, const ContactManifoldData& m, const ContactBodyInputs& body1,
                                const ContactBodyInputs& body2, std::span<const SolverContact> chunk) {
    in.direction = -m.normal;
    in.sigma = 1.0f;
    in.has_body1 = 1.0f;
    in.body1 = body1;
    in.body2 = body2;
    for (std::size_t k = 0; k < chunk.size(); ++k) in.points[k] = contact_point_inputs(chunk[k]);
}

inline ContactInputs two_body_inputs(const ContactManifoldData& m, const ContactBodyInputs& body1,
                                     const ContactBodyInputs& body2, std::span<const SolverContact> chunk) {
    ContactInputs in{};
    put_two_body_inputs(in, m, body1, body2, chunk);
    return in;
}

// The inputs of a one-body constraint seen from its solved body `body2`, with body 1 moving at
// `velocity1` (`frame.velocity_for(chunk)`, which the caller keeps too), without the warm-start
// impulses when `warmstart` is false.
inline ContactInputs one_body_inputs(const OneBodyContactFrame& frame, const RigidBodyVelocity& velocity1,
                                     const ContactBodyInputs& body2, std::span<const SolverContact> chunk,
                                     bool warmstart = true) {
    const SolverBody& other = frame.other_body;
    ContactInputs in{};
    in.direction = frame.direction;
    in.sigma = frame.sigma;
    in.has_body1 = frame.body1 != nullptr ? 1.0f : 0.0f;
    in.body1 = {other.position,        other.world_com,
                other.inv_mass,        other.sqrt_inv_inertia,
                velocity1.linvel,      velocity1.angvel};
    in.body2 = body2;
    for (std::size_t k = 0; k < chunk.size(); ++k) in.points[k] = contact_point_inputs(chunk[k], warmstart);
    return in;
}

// The Jacobian terms of one row: the scaled angular entries and inv(projected mass).
template <class R>
struct ContactRowTerms {
    R angular_jac1;
    R angular_jac2;
    R inv_lhs;
};

// Whether two rows' translational mass `translation` is zero or lost in the rounding of both
// rows' rotational masses `turn0`, `turn1`: the rows' masses are those of the turns alone.
template <class R>
auto translation_rounded_away(R translation, R turn0, R turn1) {
    return lane_and(lane_eq(translation + turn0, turn0), lane_eq(translation + turn1, turn1));
}

// The rows of a plain two-body constraint.
template <class R>
struct TwoBodyRowsOf {
    LaneVec2<R> im_sum;
    R q1;
    R q2;

    explicit TwoBodyRowsOf(const ContactInputsOf<R>& in)
        : im_sum(in.body1.inv_mass + in.body2.inv_mass),
          q1(in.body1.sqrt_inv_inertia),
          q2(in.body2.sqrt_inv_inertia) {}

    ContactRowTerms<R> row(const LaneVec2<R>& dir, const LaneVec2<R>& r1, const LaneVec2<R>& r2) const {
        const R aj1 = q1 * r1.perp(dir);
        const R aj2 = q2 * r2.perp(-dir);
        return {aj1, aj2, inv(im_sum.component_mul(dir).dot(dir) + aj1 * aj1 + aj2 * aj2)};
    }
    // The coupling of two normal rows, for the two-point block.
    template <class Normal>
    R coupling(const LaneVec2<R>& d, const Normal& n0, const Normal& n1) const {
        return im_sum.component_mul(d).dot(d) + n0.angular_jac1 * n1.angular_jac1 + n0.angular_jac2 * n1.angular_jac2;
    }
    // Whether the two normal rows go through one body's rotation alone (one body cannot turn,
    // and neither moves along `d`, or moves so little against the turn at both points that their
    // masses round to the turn's alone: points thousands of sizes away on a half-space): the
    // rows are then parallel, their block singular, and the rounding of a00 · a11 − a01² of
    // either sign would throw the bodies with its inverse.
    template <class Normal>
    auto single_freedom(const LaneVec2<R>& d, const Normal& n0, const Normal& n1) const {
        const R zero = splat<R>(0.0f);
        const R turn0 = n0.angular_jac1 * n0.angular_jac1 + n0.angular_jac2 * n0.angular_jac2;
        const R turn1 = n1.angular_jac1 * n1.angular_jac1 + n1.angular_jac2 * n1.angular_jac2;
        return lane_and(translation_rounded_away(im_sum.component_mul(d).dot(d), turn0, turn1),
                        lane_or(lane_eq(q1, zero), lane_eq(q2, zero)));
    }
};

// The rows of a plain one-body constraint: body 2 alone.
template <class R>
struct OneBodyRowsOf {
    LaneVec2<R> im2;
    R q2;

    explicit OneBodyRowsOf(const ContactInputsOf<R>& in) : im2(in.body2.inv_mass), q2(in.body2.sqrt_inv_inertia) {}

    ContactRowTerms<R> row(const LaneVec2<R>& dir, const LaneVec2<R>&, const LaneVec2<R>& r2) const {
        const R aj2 = q2 * r2.perp(-dir);
        return {splat<R>(0.0f), aj2, inv(im2.component_mul(dir).dot(dir) + aj2 * aj2)};
    }
    template <class Normal>
    R coupling(const LaneVec2<R>& d, const Normal& n0, const Normal& n1) const {
        return im2.component_mul(d).dot(d) + n0.angular_jac2 * n1.angular_jac2;
    }
    // As `TwoBodyRowsOf::single_freedom` with body 2 alone.
    template <class Normal>
    auto single_freedom(const LaneVec2<R>& d, const Normal& n0, const Normal& n1) const {
        return translation_rounded_away(im2.component_mul(d).dot(d), n0.angular_jac2 * n0.angular_jac2,
                                        n1.angular_jac2 * n1.angular_jac2);
    }
};

// Fills the rows of a constraint of `point_count` points (1 or 2) from `in` with the row terms of
// `rows`, and its points' data: `c` holds the rows (`direction`, `inv_mass1` for a two-body
// record, `inv_mass2`, `friction`, `elements`), `points` what the substep updates read but the
// tangent velocities, which go to `put_tangent_velocity(k, v)`: lanes keep them apart. ONE_BODY:
// body 1 moves on its own (its velocity enters the right-hand sides). With `rows.coupling`, two
// points get the two-point block data; without (multibody kinds) they are solved one by one.
template <bool ONE_BODY, class R, class Constraint, class Rows, class Point, class PutTangentVelocity>
void generate_contact(const ContactInputsOf<R>& in, std::size_t point_count, const Rows& rows, Constraint& c,
                      Point* points, PutTangentVelocity&& put_tangent_velocity) {
    const LaneVec2<R> d = in.direction;
    const LaneVec2<R> t = d.orthogonal();
    const ContactBodyInputsOf<R>& b1 = in.body1;
    const ContactBodyInputsOf<R>& b2 = in.body2;
    const R zero = splat<R>(0.0f);
    constexpr bool has_jac1 = requires { c.elements[0].normal_part.angular_jac1; };
    c.direction = d;
    if constexpr (has_jac1) c.inv_mass1 = b1.inv_mass;
    c.inv_mass2 = b2.inv_mass;

    for (std::size_t k = 0; k < point_count; ++k) {
        const ContactPointInputsOf<R>& s = in.points[k];
        const LaneVec2<R> r1 = s.point - b1.world_com;
        const LaneVec2<R> r2 = s.point - b2.world_com;
        const LaneVec2<R> vel1 = point_velocity(b1.linvel, b1.angvel, r1);
        const LaneVec2<R> vel2 = point_velocity(b2.linvel, b2.angvel, r2);
        c.friction = s.friction;

        auto&& e = c.elements[k];
        const ContactRowTerms<R> n = rows.row(d, r1, r2);
        if constexpr (has_jac1) e.normal_part.angular_jac1 = n.angular_jac1;
        e.normal_part.angular_jac2 = n.angular_jac2;
        e.normal_part.inv_lhs = n.inv_lhs;
        const ContactRowTerms<R> f = rows.row(t, r1, r2);
        if constexpr (has_jac1) e.tangent_part.angular_jac1 = f.angular_jac1;
        e.tangent_part.angular_jac2 = f.angular_jac2;
        e.tangent_part.inv_lhs = f.inv_lhs;

        e.normal_part.rhs = zero;
        e.normal_part.rhs_without_bias = zero;
        e.normal_part.impulse = s.warmstart_impulse;
        e.normal_part.block = {zero, zero};
        R tangent_rhs;
        if constexpr (ONE_BODY) {
            tangent_rhs = (vel1 + s.tangent_velocity * in.sigma).dot(t);
        } else {
            tangent_rhs = s.tangent_velocity.dot(t);
        }
        e.tangent_part.rhs = tangent_rhs;
        if constexpr (requires { e.tangent_part.rhs_without_bias; }) {
            e.tangent_part.rhs_without_bias = tangent_rhs;
        } else {
            // The passes take it again as the tangent velocity along the tangent.
            static_assert(!ONE_BODY);
        }
        e.tangent_part.impulse = s.warmstart_tangent_impulse;

        Point& p = points[k];
        p.local_point2 = b2.position.inverse_transform_point(s.point);
        p.distance = s.dist;
        if constexpr (ONE_BODY) {
            // Without body 1 the point stands for itself.
            put_tangent_velocity(k, s.tangent_velocity * in.sigma);
            const LaneVec2<R> local1 = b1.position.inverse_transform_point(s.point);
            const auto present = lane_ne(in.has_body1, zero);
            p.local_point1 = {lane_select(present, local1.x, s.point.x), lane_select(present, local1.y, s.point.y)};
            const R vel1_n = vel1.dot(d);
            p.base_normal_rhs = ((vel1_n - vel2.dot(d)) * s.gate) * s.restitution + vel1_n;
        } else {
            put_tangent_velocity(k, s.tangent_velocity);
            p.local_point1 = b1.position.inverse_transform_point(s.point);
            p.base_normal_rhs = ((vel1 - vel2).dot(d) * s.gate) * s.restitution;
        }
        p.accumulated_impulse = zero;
        p.accumulated_tangent_impulse = zero;
    }

    if constexpr (requires { rows.coupling(d, c.elements[0].normal_part, c.elements[1].normal_part); }) {
        if (point_count == 2) {
            auto&& n0 = c.elements[0].normal_part;
            auto&& n1 = c.elements[1].normal_part;
            compute_two_point_block(n0.inv_lhs, n1.inv_lhs, rows.coupling(d, n0, n1), rows.single_freedom(d, n0, n1),
                                    in.points[0].dist, in.points[1].dist, n0.block, n1.block);
        }
    }
}

// The same with each point's tangent velocity kept in the point.
template <bool ONE_BODY, class R, class Constraint, class Rows>
void generate_contact(const ContactInputsOf<R>& in, std::size_t point_count, const Rows& rows, Constraint& c,
                      std::type_identity_t<std::span<ContactPointInfosOf<R>>> points) {
    generate_contact<ONE_BODY>(in, point_count, rows, c, points.data(),
                               [&](std::size_t k, const LaneVec2<R>& v) { points[k].tangent_velocity = v; });
}

}  // namespace dravik2d
