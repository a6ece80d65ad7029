#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/dynamics/solver/real_ops.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

using vistel2d::Iso2;

// The position data of one contact point, kept by a builder for the substep updates, and the
// impulses its earlier substeps accumulated. Cold: the iterations never read it. Over a lane type
// R as the constraint rows.
template <class R>
struct ContactPointInfosOf {
    // Tangential surface velocity the point aims for.
    LaneVec2<R> tangent_velocity{};
    // The point in body 1's and body 2's frames at generation time.
    LaneVec2<R> local_point1{};
    LaneVec2<R> local_point2{};
    // The solver contact's distance (negative = penetration).
    R distance{};
    // The part of the normal right-hand side that does not depend on the positions.
    R base_normal_rhs{};
    // Impulses of the earlier substeps of this step (the warm-start impulse included).
    R accumulated_impulse{};
    R accumulated_tangent_impulse{};
};

using ContactPointInfos = ContactPointInfosOf<Real>;

// The same for a point of four constraints in lanes, without the tangent velocity: most points
// have none, and their groups keep none (see `ContactLanes`).
struct LanePointInfos {
    SimdVec2 local_point1;
    SimdVec2 local_point2;
    SimdReal distance;
    SimdReal base_normal_rhs;
    SimdReal accumulated_impulse;
    SimdReal accumulated_tangent_impulse;
};

// Where one constraint's impulses go back: the manifold and its tracked points.
struct ContactWritebackTarget {
    std::size_t manifold_index = 0;
    std::array<std::uint8_t, 2> contact_ids{};

    // The target of the constraint over the solver contacts `chunk` of the manifold at
    // `manifold_index`.
    static ContactWritebackTarget of(std::size_t manifold_index, std::span<const SolverContact> chunk) {
        return {manifold_index, ids_of(chunk)};
    }
    // The tracked points of the solver contacts `chunk` (at most two).
    static std::array<std::uint8_t, 2> ids_of(std::span<const SolverContact> chunk) {
        std::array<std::uint8_t, 2> ids{};
        for (std::size_t k = 0; k < chunk.size(); ++k) ids[k] = chunk[k].contact_id;
        return ids;
    }

    // Stores, for each point of the constraint, the last substep's impulses as the warm start and
    // the step's sums as the impulses. A manifold index or contact id beyond its list is fatal.
    template <class Constraint>
    void writeback_impulses(const Constraint& constraint, const std::array<ContactPointInfos, 2>& points,
                            std::span<ContactManifold* const> manifolds) const {
        ContactManifold& manifold = *vistel2d::checked_at(manifolds, manifold_index);
        for (std::size_t k = 0; k < constraint.point_count; ++k) {
            const auto& element = constraint.elements[k];
            writeback_point(manifold, k, element.normal_part.impulse, element.tangent_part.impulse,
                            points[k].accumulated_impulse, points[k].accumulated_tangent_impulse);
        }
    }

    // The same for point k alone, from its last substep's impulses and its accumulators.
    void writeback_point(ContactManifold& manifold, std::size_t k, Real impulse, Real tangent_impulse,
                         Real accumulated_impulse, Real accumulated_tangent_impulse) const {
        writeback_contact(manifold, contact_ids[k], impulse, tangent_impulse, accumulated_impulse,
                          accumulated_tangent_impulse);
    }

    // The impulses of the tracked point `contact_id` of `manifold`; beyond its points is fatal.
    static void writeback_contact(ContactManifold& manifold, std::uint8_t contact_id, Real impulse,
                                  Real tangent_impulse, Real accumulated_impulse, Real accumulated_tangent_impulse) {
        ContactData& data = vistel2d::checked_at(manifold.points, contact_id).data;
        data.warmstart_impulse = impulse;
        data.warmstart_tangent_impulse = tangent_impulse;
        data.impulse = impulse + accumulated_impulse;
        data.tangent_impulse = tangent_impulse + accumulated_tangent_impulse;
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
// matrix keeps only the deeper point (point 0 on a tie); where `singular` holds the matrix is
// singular whatever its rounding says. Of one constraint or four in lanes.
template <class R, class Mask>
void compute_two_point_block(R r0, R r1, R a01, Mask singular, R dist0, R dist1, std::array<R, 2>& block0,
                             std::array<R, 2>& block1) {
    const R zero = splat<R>(0.0f);
    const R a00 = inv(r0);
    const R a11 = inv(r1);
    const R det = lane_select(singular, zero, a00 * a11 - a01 * a01);
    // NaN counts as non-zero.
    const auto regular = lane_ne(det, zero);
    block0 = {lane_select(regular, a11 / det, lane_select(lane_ge(dist1, dist0), r0, zero)),
              lane_select(regular, a00 / det, lane_select(lane_lt(dist1, dist0), r1, zero))};
    block1 = {lane_select(regular, -a01 / det, zero), lane_select(regular, a01, zero)};
}

// A softness factor of exactly 1 (the stabilization passes): its products are their other
// operand, bit for bit, so they are left out. What it multiplies is always a difference, never a
// denormal: without flushing x · 1 is x for every x, and with flushing no result is denormal.
struct UnitFactor {
    template <class R>
    friend R operator*(UnitFactor, R x) {
        return x;
    }
};

// The new normal impulses (λ0′, λ1′) of a two-point block solve from the current ones, the
// velocity errors dv0, dv1, the blocks and the single-row inverse masses; c is the cfm factor.
template <class R>
struct TwoPointImpulsesOf {
    R lambda0;
    R lambda1;
};
using TwoPointImpulses = TwoPointImpulsesOf<Real>;

// Inlined: out of line, the lanes' version passes its result through memory in the solver's
// innermost loop. The cfm factor may be a `UnitFactor`.
template <class R, class Cfm = R>
[[gnu::always_inline]] inline TwoPointImpulsesOf<R> solve_two_point_block(R lambda0, R lambda1, R dv0, R dv1, const std::array<R, 2>& block0,
                                            const std::array<R, 2>& block1, R r0, R r1, Cfm cfm_factor) {
    const R zero = splat<R>(0.0f);
    const R b00 = block0[0];
    const R b11 = block0[1];
    const R b01 = block1[0];
    const R a01 = block1[1];
    // Both points pushing.
    const R y0 = lambda0 - (b00 * dv0 + b01 * dv1);
    const R y1 = lambda1 - (b01 * dv0 + b11 * dv1);
    const auto both = lane_and(lane_ge(y0, zero), lane_ge(y1, zero));
    // Point 0 alone, point 1 separating.
    const R x0 = lambda0 - r0 * dv0;
    const auto only0 = lane_and(lane_ge(x0, zero), lane_ge(x0 * a01 + dv1, zero));
    // Point 1 alone, point 0 separating.
    const R x1 = lambda1 - r1 * dv1;
    const auto only1 = lane_and(lane_ge(x1, zero), lane_ge(a01 * x1 + dv0, zero));
    // Both separating.
    const auto neither = lane_and(lane_ge(dv0, zero), lane_ge(dv1, zero));
    // The first case that holds wins (a NaN fails every test): selected from the last one up;
    // when none holds the impulses stay.
    R l0 = lane_select(neither, zero, lambda0);
    R l1 = lane_select(neither, zero, lambda1);
    l0 = lane_select(only1, zero, l0);
    l1 = lane_select(only1, cfm_factor * x1, l1);
    l0 = lane_select(only0, cfm_factor * x0, l0);
    l1 = lane_select(only0, zero, l1);
    l0 = lane_select(both, cfm_factor * y0, l0);
    l1 = lane_select(both, cfm_factor * y1, l1);
    return {l0, l1};
}

// The substep update of a constraint's points for bodies at pose1 and pose2, `substep.elapsed`
// into the step: the normal right-hand sides (a separated point may close its gap within the substep, a
// penetrating one gets a bias toward the allowed depth), the friction right-hand sides (the
// drift of the two anchor points), and the last substep's impulses moved into the accumulators
// and scaled by the warm-start factor. `points` holds the constraint's `point_count` points,
// `tangent_velocity(k)` gives point k's tangent velocity. R is named by the caller.
template <class R, class Point, class Elements, class TangentVelocity>
[[gnu::always_inline]] inline void update_contact_points(const SubstepContext& substep, const LaneIso2<R>& pose1,
                                                         const LaneIso2<R>& pose2, const LaneVec2<R>& d,
                                                         std::size_t point_count, Point* points, Elements& elements,
                                                         TangentVelocity&& tangent_velocity) {
    VISTEL2D_DEBUG_ASSERT(point_count <= 2, "A contact constraint holds at most two points.");
    const LaneVec2<R> tangent = d.orthogonal();
    const R elapsed = splat<R>(substep.elapsed);
    const R inv_h = splat<R>(substep.inv_h);
    const R allowed = splat<R>(substep.contacts.allowed);
    const R erp_inv_dt = splat<R>(substep.contacts.erp_inv_dt);
    const R warmstart_factor = splat<R>(substep.contacts.warmstart_factor);
    for (std::size_t k = 0; k < point_count; ++k) {
        Point& p = points[k];
        auto&& e = elements[k];
        const LaneVec2<R> delta = (pose1.transform_point(p.local_point1) + tangent_velocity(k) * elapsed) -
                                  pose2.transform_point(p.local_point2);
        const R dist = delta.dot(d) + p.distance;
        e.normal_part.rhs_without_bias = positive_part(dist) * inv_h + p.base_normal_rhs;
        const R bias = substep.contacts.clamp_bias((dist + allowed) * erp_inv_dt);
        e.normal_part.rhs = bias + e.normal_part.rhs_without_bias;
        p.accumulated_impulse += e.normal_part.impulse;
        e.normal_part.impulse *= warmstart_factor;
        p.accumulated_tangent_impulse += e.tangent_part.impulse;
        e.tangent_part.impulse *= warmstart_factor;
        if constexpr (requires { e.tangent_part.rhs_without_bias; }) {
            e.tangent_part.rhs = delta.dot(tangent) * inv_h + e.tangent_part.rhs_without_bias;
        } else {
            // Rows that keep no bias-free tangent right-hand side: the tangent velocity along
            // the tangent, as built.
            e.tangent_part.rhs = delta.dot(tangent) * inv_h + tangent_velocity(k).dot(tangent);
        }
    }
}

template <class R, class Elements>
[[gnu::always_inline]] inline void update_contact_points(const SubstepContext& substep, const LaneIso2<R>& pose1,
                                                         const LaneIso2<R>& pose2, const LaneVec2<R>& d,
                                                         std::size_t point_count, ContactPointInfosOf<R>* points,
                                                         Elements& elements) {
    update_contact_points<R>(substep, pose1, pose2, d, point_count, points, elements,
                             [points](std::size_t k) { return points[k].tangent_velocity; });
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
template <class R>
LaneVec2<R> point_velocity(const LaneVec2<R>& linvel, R angvel, const LaneVec2<R>& r) {
    return linvel + LaneVec2<R>{-angvel * r.y, angvel * r.x};
}

// The friction impulse: the candidate clamped to [−limit, limit].
template <class R>
R clamp_friction(R candidate, R limit) {
    return lane_select(lane_lt(candidate, -limit), -limit, min_ignoring_nan(candidate, limit));
}

}  // namespace dravik2d
