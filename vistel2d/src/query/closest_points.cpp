#include "vistel2d/src/query/closest_points.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/segment.hpp"

namespace vistel2d {

namespace {

void check_proximity_margin(Real margin) {
    if (!(margin >= 0.0f)) fatal("The proximity margin must be positive or null.");
}

ClosestPoints from_contact(const std::optional<Contact>& c) {
    if (!c) return ClosestPoints::disjoint();
    if (c->dist > 0.0f) return ClosestPoints::nearby(c->point1, c->point2);
    return ClosestPoints::intersecting();
}

}  // namespace

void closest_points_detail::fatal_unreachable() { fatal("internal error: entered unreachable code"); }

ClosestPoints closest_points_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2, Real margin) {
    check_proximity_margin(margin);
    const Real r = b1.radius + b2.radius;
    const Vec2 t = pos12.translation;
    const Real dist = t.norm();
    if (r < dist - margin) return ClosestPoints::disjoint();
    if (r >= dist) return ClosestPoints::intersecting();
    const Vec2 n = t / dist;
    return ClosestPoints::nearby(n * b1.radius, pos12.inverse_transform_vector(-n) * b2.radius);
}

ClosestPoints closest_points_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2,
                                                    Real margin) {
    return from_contact(contact_ball_convex_polyhedron(pos12, ball1, shape2, margin));
}

ClosestPoints closest_points_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2,
                                                    Real margin) {
    return from_contact(contact_convex_polyhedron_ball(pos12, shape1, ball2, margin));
}

ClosestPoints closest_points_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1,
                                                   const SupportMap& shape2, Real margin) {
    check_proximity_margin(margin);
    const Vec2 n = halfspace1.normal;
    const Vec2 deepest = shape2.support_point(pos12, -n);
    const Real dist = n.dot(deepest);
    if (dist > margin) return ClosestPoints::disjoint();
    if (dist <= 0.0f) return ClosestPoints::intersecting();
    return ClosestPoints::nearby(deepest - n * dist, pos12.inverse_transform_point(deepest));
}

ClosestPoints closest_points_support_map_halfspace(const Iso2& pos12, const SupportMap& shape1,
                                                   const HalfSpace& halfspace2, Real margin) {
    return closest_points_halfspace_support_map(pos12.inverse(), halfspace2, shape1, margin).swapped();
}

namespace {

// The parameters as long as no product of lengths overflows; `overflow` says when one did.
SegmentSegmentParameters closest_parameters_at_scale(Vec2 a1, Vec2 b1, Vec2 a2, Vec2 b2, bool& overflow) {
    const Vec2 d1 = b1 - a1;
    const Vec2 d2 = b2 - a2;
    const Vec2 r = a1 - a2;
    const Real a = d1.norm_squared();
    const Real e = d2.norm_squared();
    const Real f = d2.dot(r);
    overflow = !(std::isfinite(a) && std::isfinite(e) && std::isfinite(f));
    // The parameter t clamped to at most 1, or 0 unless it is positive (NaN included).
    auto clamp_positive = [](Real t) { return t > 0.0f ? std::fmin(t, 1.0f) : 0.0f; };

    // Only a segment too short to square is a point: a fixed bound on the squared length (ε) would
    // make points of the whole of segments shorter than 3.5e-4, as in shapes of a millimetre.
    if (!(a >= POINT_LIKE_SQUARED)) {
        // Segment 1 is a point.
        return {0.0f, !(e >= POINT_LIKE_SQUARED) ? 0.0f : clamp_positive(f / e)};
    }
    const Real c = d1.dot(r);
    overflow = overflow || !std::isfinite(c);
    if (!(e >= POINT_LIKE_SQUARED)) return {clamp_positive(-c / a), 0.0f};

    const Real b = d1.dot(d2);
    const Real ae = a * e;
    const Real bb = b * b;
    const Real denom = ae - bb;
    overflow = overflow || !(std::isfinite(ae) && std::isfinite(bb));
    Real s = 0.0f;
    bool inside = false;
    // The cancellation in the denominator loses about ε of A·E: below that the segments count
    // as parallel, whatever their size (a fixed bound would call short crossing segments
    // parallel and pair points far from the crossing).
    if (denom > EPSILON * ae && !within_ulps(ae, bb, 4)) {
        const Real on_line = (b * f - c * e) / denom;
        inside = on_line > 0.0f && on_line < 1.0f;
        s = std::clamp(on_line, 0.0f, 1.0f);
    }
    Real u = (b * s + f) / e;
    if (u < 0.0f) {
        u = 0.0f;
        s = clamp_positive(-c / a);
    } else if (u > 1.0f) {
        u = 1.0f;
        s = clamp_positive((b - c) / a);
    }
    return {s, u, inside && u > 0.0f && u < 1.0f};
}

}  // namespace

SegmentSegmentParameters closest_parameters_segment_segment(Vec2 a1, Vec2 b1, Vec2 a2, Vec2 b2) {
    bool overflow = false;
    const SegmentSegmentParameters found = closest_parameters_at_scale(a1, b1, a2, b2, overflow);
    if (!overflow) return found;
    // Finite segments whose squared lengths or their products leave the range of floats: the
    // parameters do not depend on scale, so they are taken again with the largest coordinate
    // brought below 2^30 (fourth powers of differences stay finite).
    Real largest = 0.0f;
    for (const Real x : {a1.x, a1.y, b1.x, b1.y, a2.x, a2.y, b2.x, b2.y}) {
        if (!std::isfinite(x)) return found;
        largest = std::max(largest, std::fabs(x));
    }
    const Real k = power_of_two_scale_to(largest, 29);
    return closest_parameters_at_scale(a1 * k, b1 * k, a2 * k, b2 * k, overflow);
}

ClosestPoints closest_points_segment_segment(const Iso2& pos12, const Segment& seg1, const Segment& seg2,
                                             Real margin) {
    const Vec2 a2 = pos12.transform_point(seg2.a);
    const Vec2 b2 = pos12.transform_point(seg2.b);
    const auto [s, u, crossing] = closest_parameters_segment_segment(seg1.a, seg1.b, a2, b2);
    const Vec2 p1 = segment_point_at_parameter(seg1.a, seg1.b, s);
    const Vec2 p2 = segment_point_at_parameter(seg2.a, seg2.b, u);
    if (crossing || margin * margin >= (pos12.transform_point(p2) - p1).norm_squared())
        return ClosestPoints::nearby(p1, p2);
    return ClosestPoints::disjoint();
}

Result<ClosestPoints> closest_points(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2,
                                     Real max_dist) {
    Result<ClosestPoints> found =
        DefaultQueryDispatcher().closest_points(pose1.inv_mul(pose2), shape1, shape2, max_dist);
    if (found.is_ok()) return found->transform_by(pose1, pose2);
    return found;
}

}  // namespace vistel2d
