#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_coefficients.hpp"
#include "dravik2d/src/dynamics/solver/real_ops.hpp"
#include "dravik2d/src/geometry/contact_manifold.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

using vistel2d::Iso2;

// The position data of one contact point, kept by a builder for the substep updates, and the
// impulses its earlier substeps accumulated. Cold: the iterations never read it.
struct ContactPointInfos {
    // Tangential surface velocity the point aims for.
    Vec2 tangent_velocity{};
    // The point in body 1's and body 2's frames at generation time.
    Vec2 local_point1{};
    Vec2 local_point2{};
    // The solver contact's distance (negative = penetration).
    Real distance = 0.0f;
    // The part of the normal right-hand side that does not depend on the positions.
    Real base_normal_rhs = 0.0f;
    // Impulses of the earlier substeps of this step (the warm-start impulse included).
    Real accumulated_impulse = 0.0f;
    Real accumulated_tangent_impulse = 0.0f;
};

// Where one constraint's impulses go back: the manifold and its tracked points.
struct ContactWritebackTarget {
    std::size_t manifold_index = 0;
    std::array<std::uint8_t, 2> contact_ids{};

    // Stores, for each point of the constraint, the last substep's impulses as the warm start and
    // the step's sums as the impulses. A manifold index or contact id beyond its list is fatal.
    template <class Constraint>
    void writeback_impulses(const Constraint& constraint, const std::array<ContactPointInfos, 2>& points,
                            std::span<ContactManifold* const> manifolds) const {
        ContactManifold& manifold = *vistel2d::checked_at(manifolds, manifold_index);
        for (std::size_t k = 0; k < constraint.point_count; ++k) {
            const auto& element = constraint.elements[k];
            ContactData& data = vistel2d::checked_at(manifold.points, contact_ids[k]).data;
            data.warmstart_impulse = element.normal_part.impulse;
            data.warmstart_tangent_impulse = element.tangent_part.impulse;
            data.impulse = element.normal_part.impulse + points[k].accumulated_impulse;
            data.tangent_impulse = element.tangent_part.impulse + points[k].accumulated_tangent_impulse;
        }
    }
};

// Whether a contact bounces: a new one with any positive restitution, one that already pushed
// in the last step only with a restitution of at least 1.
inline Real restitution_gate(const SolverContact& s) {
    if (s.is_new != 0) return s.restitution > 0.0f ? 1.0f : 0.0f;
    return s.restitution >= 1.0f ? 1.0f : 0.0f;
}

// The rest of the solver contacts of a manifold from position `first`: at most two, one
// constraint's worth.
inline std::span<const SolverContact> contact_chunk(std::span<const SolverContact> contacts, std::size_t first) {
    const std::size_t n = contacts.size() - first;
    return contacts.subspan(first, n < 2 ? n : 2);
}

// The number of constraints of a manifold with c solver contacts: two contacts per constraint.
constexpr std::size_t contact_constraint_count(std::size_t c) { return c - c / 2; }

// The block data of a two-point normal solve. With r0, r1 the rows' inverse projected masses and
// a01 their coupling, the 2×2 matrix [[a00, a01], [a01, a11]] (a00 = inv(r0), a11 = inv(r1)) is
// inverted once per step: block0 = its diagonal, block1 = (its off-diagonal, a01). A singular
// matrix keeps only the deeper point (point 0 on a tie).
void compute_two_point_block(Real r0, Real r1, Real a01, Real dist0, Real dist1, std::array<Real, 2>& block0,
                             std::array<Real, 2>& block1);

// The new normal impulses (λ0′, λ1′) of a two-point block solve from the current ones, the
// velocity errors dv0, dv1, the blocks and the single-row inverse masses; c is the cfm factor.
struct TwoPointImpulses {
    Real lambda0;
    Real lambda1;
};
inline TwoPointImpulses solve_two_point_block(Real lambda0, Real lambda1, Real dv0, Real dv1,
                                              const std::array<Real, 2>& block0, const std::array<Real, 2>& block1,
                                              Real r0, Real r1, Real cfm_factor) {
    const Real b00 = block0[0];
    const Real b11 = block0[1];
    const Real b01 = block1[0];
    const Real a01 = block1[1];
    // Both points pushing.
    const Real y0 = lambda0 - (b00 * dv0 + b01 * dv1);
    const Real y1 = lambda1 - (b01 * dv0 + b11 * dv1);
    if (y0 >= 0.0f && y1 >= 0.0f) return {cfm_factor * y0, cfm_factor * y1};
    // Point 0 alone, point 1 separating.
    const Real x0 = lambda0 - r0 * dv0;
    if (x0 >= 0.0f && x0 * a01 + dv1 >= 0.0f) return {cfm_factor * x0, 0.0f};
    // Point 1 alone, point 0 separating.
    const Real x1 = lambda1 - r1 * dv1;
    if (x1 >= 0.0f && a01 * x1 + dv0 >= 0.0f) return {0.0f, cfm_factor * x1};
    if (dv0 >= 0.0f && dv1 >= 0.0f) return {0.0f, 0.0f};
    return {lambda0, lambda1};
}

// The substep update of a constraint's points for bodies at pose1 and pose2, t seconds into the
// step: the normal right-hand sides (a separated point may close its gap within the substep, a
// penetrating one gets a bias toward the allowed depth), the friction right-hand sides (the
// drift of the two anchor points), and the last substep's impulses moved into the accumulators
// and scaled by the warm-start factor. A point count above 2 is fatal.
template <class Element>
void update_contact_points(const ContactCoefficients& coefs, Real t, const Iso2& pose1, const Iso2& pose2, Vec2 d,
                           std::size_t point_count, std::array<ContactPointInfos, 2>& points,
                           std::array<Element, 2>& elements) {
    if (point_count > 2) vistel2d::fatal_slice_end(point_count, 2);
    const Vec2 tangent = d.orthogonal();
    for (std::size_t k = 0; k < point_count; ++k) {
        ContactPointInfos& p = points[k];
        Element& e = elements[k];
        const Vec2 delta =
            (pose1.transform_point(p.local_point1) + p.tangent_velocity * t) - pose2.transform_point(p.local_point2);
        const Real dist = delta.dot(d) + p.distance;
        e.normal_part.rhs_without_bias = positive_part(dist) * coefs.inv_h + p.base_normal_rhs;
        const Real bias = coefs.clamp_bias((dist + coefs.allowed) * coefs.erp_inv_dt);
        e.normal_part.rhs = bias + e.normal_part.rhs_without_bias;
        p.accumulated_impulse += e.normal_part.impulse;
        e.normal_part.impulse *= coefs.warmstart_factor;
        p.accumulated_tangent_impulse += e.tangent_part.impulse;
        e.tangent_part.impulse *= coefs.warmstart_factor;
        e.tangent_part.rhs = delta.dot(tangent) * coefs.inv_h + e.tangent_part.rhs_without_bias;
    }
}

// Completes a point's two rows once their Jacobians and inverse masses are set: the normal row
// starts without right-hand side or block data, both rows from the solver contact's warm-start
// impulses.
template <class Element>
void start_point_rows(Element& e, const SolverContact& s, Real tangent_rhs) {
    e.normal_part.rhs = 0.0f;
    e.normal_part.rhs_without_bias = 0.0f;
    e.normal_part.impulse = s.warmstart_impulse;
    e.normal_part.block = {0.0f, 0.0f};
    e.tangent_part.rhs = tangent_rhs;
    e.tangent_part.rhs_without_bias = tangent_rhs;
    e.tangent_part.impulse = s.warmstart_tangent_impulse;
}

// The velocity of the point at r from the centre of mass of a body moving with (linvel, angvel).
inline Vec2 point_velocity(Vec2 linvel, Real angvel, Vec2 r) { return linvel + Vec2{-angvel * r.y, angvel * r.x}; }

// The friction impulse: the candidate clamped to [−limit, limit].
inline Real clamp_friction(Real candidate, Real limit) {
    return candidate < -limit ? -limit : min_ignoring_nan(candidate, limit);
}

}  // namespace dravik2d
