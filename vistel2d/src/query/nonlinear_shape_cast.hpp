#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "vistel2d/src/base/log.hpp"
#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/query/nonlinear_rigid_motion.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/src/utils/result.hpp"

// The first time within [start, end] at which two convex shapes touch while each translates and
// turns: conservative advancement, alternating closest-point queries with a bisection of the
// separation along the closest-points normal.
//
// The routines are templates over the shapes' support maps (concrete shapes get their support
// points without a virtual call) and over the query dispatcher `D`, which must provide
//   `closest_points(pos12, shape1, shape2, max_dist)` → `Result<ClosestPoints>` and
//   `contact(pos12, shape1, shape2, prediction)` → `Result<std::optional<Contact>>`.

namespace vistel2d {

// Bisection steps of one `bisect` call; halving from the widest float interval down to adjacent
// floats takes fewer.
inline constexpr unsigned NONLINEAR_CAST_MAX_BISECTIONS = 300;
// Closest-point passes of one cast before it gives up with `Failed` at the last time reached.
inline constexpr unsigned NONLINEAR_CAST_MAX_PASSES = 1000;
// Time steps of the refinement of a pair that starts in contact.
inline constexpr unsigned NONLINEAR_CAST_MAX_REFINEMENT_STEPS = 1000;

// What a cast of shapes that already touch at the start reports.
struct NonlinearShapeCastMode {
    enum class Kind : std::uint8_t { StopAtPenetration = 0, Directional = 1 };

    Kind kind = Kind::StopAtPenetration;
    // Directional only: an impact is reported when the contact points approach by more than
    // `linear_amount` before the end; the turn per step stays below π − `angular_amount`.
    Real linear_amount = 0.0f;
    Real angular_amount = 0.0f;

    static constexpr NonlinearShapeCastMode stop_at_penetration() { return {}; }
    static constexpr NonlinearShapeCastMode directional(Real linear_amount, Real angular_amount) {
        return {Kind::Directional, linear_amount, angular_amount};
    }
    // From the shapes' thicknesses: what they may travel through each other unnoticed.
    static NonlinearShapeCastMode directional_toi(const Shape& g1, const Shape& g2);

    constexpr bool operator==(const NonlinearShapeCastMode&) const = default;
};

// The bracket [min_t, max_t] around the time of impact and the current guess t.
struct BisectionRange {
    Real min_t = 0.0f;
    Real t = 0.0f;
    Real max_t = 0.0f;

    constexpr bool operator==(const BisectionRange&) const = default;
};

namespace nonlinear_shape_cast_detail {

inline Iso2 pos12_at(const NonlinearRigidMotion& m1, const NonlinearRigidMotion& m2, Real t) {
    return m1.position_at_time(t).inv_mul(m2.position_at_time(t));
}

// The middle of [a, b], also where a + b overflows (an interval ending at the largest float).
inline Real midpoint(Real a, Real b) {
    const Real m = (a + b) / 2.0f;
    return std::isfinite(m) ? m : a / 2.0f + b / 2.0f;
}

// How fast the contact points approach along the contact normal at time t.
Real approach_speed(const NonlinearRigidMotion& m1, const NonlinearRigidMotion& m2, const Contact& c, Real t);

}  // namespace nonlinear_shape_cast_detail

// Narrows `range` toward the time at which the separation along `normal` (shape 1's frame at
// range.t, then fixed in the world) reaches 0; `separation` is its value at range.t. Returns the
// number of separations evaluated. The bracket ends on a width below the tolerance, on ends so
// close that their midpoint is one of them (times above about 16, where floats are coarser than
// the tolerance), or after NONLINEAR_CAST_MAX_BISECTIONS steps; range.t is then max_t.
template <class S1, class S2>
unsigned bisect(Real separation, const NonlinearRigidMotion& m1, const S1& s1, const NonlinearRigidMotion& m2,
                const S2& s2, Vec2 normal, BisectionRange& range) {
    using nonlinear_shape_cast_detail::midpoint;
    const Vec2 nw = m1.position_at_time(range.t).rotation * normal;
    unsigned count = 0;
    Real sigma = separation;
    for (;;) {
        if (sigma < 0.0f) {
            range.max_t = range.t;
            range.t = midpoint(range.t, range.min_t);
        } else if (sigma > NONLINEAR_CAST_TOLERANCE) {
            range.min_t = range.t;
            range.t = midpoint(range.t, range.max_t);
        } else {
            break;
        }
        if (range.max_t - range.min_t < NONLINEAR_CAST_TOLERANCE || range.t == range.min_t ||
            range.t == range.max_t || count == NONLINEAR_CAST_MAX_BISECTIONS) {
            range.t = range.max_t;
            break;
        }
        const Iso2 p1 = m1.position_at_time(range.t);
        const Iso2 pos12 = p1.inv_mul(m2.position_at_time(range.t));
        ++count;
        if (!is_finite(pos12)) {
            // Motions of finite speed still leave the range of floats at times late enough. Out of
            // reach: nothing can touch there, so the impact, if any, lies before.
            sigma = -1.0f;
            continue;
        }
        const Vec2 nl = p1.rotation.inverse_transform_vector(nw);
        const Vec2 sp1 = s1.local_support_point_toward(nl);
        const Vec2 sp2 = s2.support_point_toward(pos12, -nl);
        sigma = nl.dot(sp2 - sp1);
    }
    return count;
}

// The cast with the shapes in the given order (the larger one first, as the caller arranges).
template <class D, class S1, class S2>
std::optional<ShapeCastHit> compute_toi(const D& dispatcher, const NonlinearRigidMotion& m1, const S1& s1,
                                        const Shape& g1, const NonlinearRigidMotion& m2, const S2& s2,
                                        const Shape& g2, Real start_time, Real end_time_arg,
                                        NonlinearShapeCastMode mode) {
    using nonlinear_shape_cast_detail::pos12_at;
    // An open-ended interval stops at the largest float, so that it can be halved.
    const Real end_time = end_time_arg > REAL_MAX ? REAL_MAX : end_time_arg;
    // Whether the shapes are still apart along n at the end of the interval (or out of reach there).
    auto apart_at_end = [&](Vec2 n) {
        const Iso2 end_pos12 = pos12_at(m1, m2, end_time);
        if (!is_finite(end_pos12)) return true;
        const Vec2 sp1 = s1.local_support_point_toward(n);
        const Vec2 sp2 = s2.support_point_toward(end_pos12, -n);
        return n.dot(sp2 - sp1) > 0.0f;
    };

    Real t = start_time;
    Real prev_min_t = start_time;
    ShapeCastHit hit{start_time, Vec2::zeros(), Vec2::zeros(), Vec2::x_axis(), Vec2::x_axis(),
                     ShapeCastOutcome::Failed};

    for (unsigned pass = 0;; ++pass) {
        // Each pass advances the time; one that keeps finding new ground this long is failing.
        if (pass == NONLINEAR_CAST_MAX_PASSES) {
            hit.status = ShapeCastOutcome::Failed;
            break;
        }
        const Iso2 pos12 = pos12_at(m1, m2, t);
        // The motions left the range of floats before the shapes met.
        if (pass > 0 && !is_finite(pos12)) return std::nullopt;
        const Result<ClosestPoints> cp = dispatcher.closest_points(pos12, g1, g2, REAL_MAX);
        if (cp.is_unsupported()) return std::nullopt;
        if (cp->kind == ClosestPoints::Kind::Intersecting) {
            hit.status = t == start_time ? ShapeCastOutcome::PenetratingOrWithinTargetDistance
                                         : ShapeCastOutcome::Failed;
            break;
        }
        if (cp->kind == ClosestPoints::Kind::Disjoint) {
            // No distance is beyond the largest one: the query gave up.
            log(LogLevel::Debug, "vistel2d::query::nonlinear_shape_cast::nonlinear_shape_cast_support_map_support_map",
                "Closest points not found despite setting the max distance to infinity.");
            hit.status = ShapeCastOutcome::Failed;
            break;
        }
        hit.witness1 = cp->point1;
        hit.witness2 = cp->point2;
        const Vec2 d = pos12.transform_point(cp->point2) - cp->point1;
        const Real sq = d.norm_squared();
        if (sq <= EPSILON_SQUARED) {
            hit.status = ShapeCastOutcome::Failed;
            break;
        }
        const Real dist = d.norm();
        const Vec2 n = d / dist;
        hit.normal1 = n;
        hit.normal2 = pos12.inverse_transform_vector(-n);

        BisectionRange range{t, t, end_time};
        const unsigned count = bisect(dist, m1, s1, m2, s2, n, range);
        t = range.t;

        if (range.min_t - prev_min_t < NONLINEAR_CAST_TOLERANCE) {
            // Still apart along n at the end of the interval: no impact.
            if (range.max_t == end_time && apart_at_end(n)) return std::nullopt;
            hit.status = ShapeCastOutcome::Converged;
            break;
        }
        if (count == 0) {
            // No step was taken: the shapes touch at t, or t is already the end of the interval
            // and they are apart there, which is no impact either.
            if (dist > NONLINEAR_CAST_TOLERANCE && range.max_t == end_time && apart_at_end(n)) return std::nullopt;
            hit.status = ShapeCastOutcome::Converged;
            break;
        }
        prev_min_t = range.min_t;
    }
    hit.time_of_impact = t;

    if (mode.kind != NonlinearShapeCastMode::Kind::Directional ||
        !(std::fabs(t - start_time) < SHAPE_CAST_CONTACT_TIME))
        return hit;

    // The shapes touch at the start. Report an impact only when the contact points approach fast
    // enough to get through the shapes' combined thickness before the end.
    const Real dw = m2.angvel - m1.angvel;
    const Real inv_w = dw == 0.0f ? 0.0f : 1.0f / std::fabs(dw);
    if (end_time <= start_time) return std::nullopt;
    const Vec2 dv = m2.linvel - m1.linvel;
    const Real dv_sq = dv.norm_squared();
    const Real inv_v = dv_sq == 0.0f ? 0.0f : 1.0f / std::sqrt(dv_sq);
    Real step = std::fmin(std::fmin(mode.linear_amount * inv_v, (PI - mode.angular_amount) * inv_w),
                          (end_time - start_time) / 10.0f);
    if (step == 0.0f) step = end_time;

    t = start_time;
    for (unsigned i = 0; i < NONLINEAR_CAST_MAX_REFINEMENT_STEPS; ++i) {
        const Iso2 pos12 = pos12_at(m1, m2, t);
        if (!is_finite(pos12)) return std::nullopt;
        const Result<std::optional<Contact>> c = dispatcher.contact(pos12, g1, g2, REAL_MAX);
        if (c.is_unsupported() || !*c) return std::nullopt;
        const Contact& contact = **c;
        const Real speed = nonlinear_shape_cast_detail::approach_speed(m1, m2, contact, t);
        const Real threshold =
            contact.dist > 0.0f || std::isnan(contact.dist) ? mode.linear_amount + contact.dist : mode.linear_amount;
        if ((end_time - t) * speed > threshold) {
            BisectionRange range{t, t, end_time};
            if (contact.dist > 0.0f) {
                bisect(contact.dist, m1, s1, m2, s2, contact.normal1, range);
            } else {
                range = {start_time, t, t};
                bisect(contact.dist, m1, ConstantPoint(contact.point1), m2, ConstantPoint(contact.point2),
                       contact.normal1, range);
            }
            return ShapeCastHit{range.t,         contact.point1,  contact.point2,
                                contact.normal1, contact.normal2, ShapeCastOutcome::Converged};
        }
        if (inv_w == 0.0f) return std::nullopt;
        // A step too small to move the time on would repeat this one forever.
        const Real next = t + step;
        if (!(next > t)) return std::nullopt;
        t = next;
        if (!(t < end_time)) return std::nullopt;
    }
    return std::nullopt;
}

// The larger shape (by bounding radius) goes first; a hit is given back in the caller's order.
template <class D, class S1, class S2>
std::optional<ShapeCastHit> cast_shapes_nonlinear_support_map_support_map(
    const D& dispatcher, const NonlinearRigidMotion& m1, const S1& s1, const Shape& g1,
    const NonlinearRigidMotion& m2, const S2& s2, const Shape& g2, Real start_time, Real end_time,
    NonlinearShapeCastMode mode) {
    const Real r1 = g1.compute_local_bounding_sphere().radius;
    const Real r2 = g2.compute_local_bounding_sphere().radius;
    if (r1 >= r2) return compute_toi(dispatcher, m1, s1, g1, m2, s2, g2, start_time, end_time, mode);
    std::optional<ShapeCastHit> hit = compute_toi(dispatcher, m2, s2, g2, m1, s1, g1, start_time, end_time, mode);
    if (hit) return hit->swapped();
    return std::nullopt;
}

}  // namespace vistel2d
