#pragma once

#include <optional>

#include "vistel2d/src/query/core_contact.hpp"
#include "vistel2d/src/query/epa.hpp"
#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/utils/result.hpp"

// Contact queries of convex pairs. Shape 1 stands in frame 1, shape 2 is placed in it by `pos12`.

namespace vistel2d {

class Ball;
class HalfSpace;
class Shape;

// The closest (or deepest) pair of points of two shapes.
struct Contact {
    Vec2 point1{};   // on shape 1, frame 1
    Vec2 point2{};   // on shape 2, frame 2
    Vec2 normal1{};  // outward unit normal of shape 1, frame 1, toward shape 2
    Vec2 normal2{};  // outward unit normal of shape 2, frame 2
    Real dist = 0.0f;  // along normal1: positive when apart, negative when penetrating

    // Moves side 1 by `pose`; side 2 is unchanged.
    void transform1_by_mut(const Iso2& pose) {
        point1 = pose.transform_point(point1);
        normal1 = pose.transform_vector(normal1);
    }

    // The same contact with the roles of the two shapes exchanged.
    constexpr Contact swapped() const { return {point2, point1, normal2, normal1, dist}; }

    constexpr bool operator==(const Contact&) const = default;
};

namespace contact_detail {

// A contact from witness points and the normal of shape 1, all in frame 1.
inline Contact contact_from_frame1(const Iso2& pos12, Vec2 p1, Vec2 p2, Vec2 n) {
    return {p1, pos12.inverse_transform_point(p2), n, pos12.inverse_transform_vector(-n), (p2 - p1).dot(n)};
}

[[noreturn]] void fatal_unreachable();

// Where EPA finds no polytope around the origin (`found` none) or ends on a stop rule: the exact
// contact of the shapes' cores, `BeyondMargin` when it lies beyond `max_dist`; for shapes without
// a known core, EPA's answer or the touching answer of GJK's simplex. Out of line: converging
// runs never call it.
template <class G1, class G2>
[[gnu::cold, gnu::noinline]] GjkOutcome penetration_at_stop(const Iso2& pos12, const G1& g1, const G2& g2,
                                                            Real max_dist, const VoronoiSimplex& simplex,
                                                            const std::optional<EpaClosestPoints>& found) {
    if (const std::optional<CoreContact> c = core_contact(pos12, g1, g2)) {
        if (c->dist > max_dist) return GjkOutcome::beyond_margin(c->normal);
        return GjkOutcome::witness_points(c->point1, c->point2, c->normal);
    }
    const EpaClosestPoints pen = found ? *found : EPA::touching(pos12, g1, g2, simplex);
    return GjkOutcome::witness_points(pen.point1, pen.point2, pen.normal);
}

// The penetration of shapes GJK found overlapping (`enclosed`), as `WitnessPoints`: EPA's when it
// converges, else `penetration_at_stop`'s; a run of GJK that stopped short has measured it.
template <class G1, class G2>
GjkOutcome penetration(const Iso2& pos12, const G1& g1, const G2& g2, Real max_dist, const VoronoiSimplex& simplex,
                       const GjkOutcome& enclosed) {
    if (enclosed.measured()) [[unlikely]]
        return GjkOutcome::witness_points(enclosed.point1, enclosed.point2, enclosed.dir);
    EPA epa;
    const std::optional<EpaClosestPoints> found = epa.closest_points(pos12, g1, g2, simplex);
    if (found && epa.converged()) [[likely]]
        return GjkOutcome::witness_points(found->point1, found->point2, found->normal);
    return penetration_at_stop(pos12, g1, g2, max_dist, simplex, found);
}

}  // namespace contact_detail

// GJK, then EPA when the shapes overlap. None beyond `prediction`. G1 and G2 are support maps:
// concrete shapes, or the interface.
template <class G1, class G2>
std::optional<Contact> contact_support_map_support_map(const Iso2& pos12, const G1& g1, const G2& g2,
                                                       Real prediction) {
    using contact_detail::contact_from_frame1;
    VoronoiSimplex simplex;
    const Vec2 dir = unit_or_x_axis(pos12.translation);
    simplex.reset_to_point(CSOPoint::from_shapes(pos12, g1, g2, dir));
    GjkOutcome r = gjk::closest_points(pos12, g1, g2, prediction, true, simplex);
    if (r.kind == GjkOutcome::Kind::OriginEnclosed)
        r = contact_detail::penetration(pos12, g1, g2, prediction, simplex, r);
    switch (r.kind) {
        case GjkOutcome::Kind::WitnessPoints: return contact_from_frame1(pos12, r.point1, r.point2, r.dir);
        case GjkOutcome::Kind::BeyondMargin: return std::nullopt;
        case GjkOutcome::Kind::OutOfRange: {
            const Real scale = gjk::range_scale(pos12, g1, g2);
            if (!(scale < 1.0f)) return std::nullopt;
            std::optional<Contact> c = gjk::with_pair_scaled(pos12, g1, g2, scale, [&](const Iso2& p, const auto& s1, const auto& s2) {
                return contact_support_map_support_map(p, s1, s2, prediction * scale);
            });
            if (c) *c = {c->point1 / scale, c->point2 / scale, c->normal1, c->normal2, gjk::unscaled(c->dist, scale)};
            return c;
        }
        case GjkOutcome::Kind::OriginEnclosed:
        case GjkOutcome::Kind::WithinMargin: break;
    }
    contact_detail::fatal_unreachable();
}

// The same search on the caller's simplex, seeded along `init_dir` when given (used unchanged).
// An overlap becomes `WitnessPoints` as its penetration, or `BeyondMargin` (see `penetration`).
template <class G1, class G2>
GjkOutcome contact_support_map_support_map_with_params(const Iso2& pos12, const G1& g1, const G2& g2,
                                                       Real prediction, VoronoiSimplex& simplex,
                                                       std::optional<Vec2> init_dir) {
    const Vec2 dir = init_dir ? *init_dir : unit_or_x_axis(pos12.translation);
    simplex.reset_to_point(CSOPoint::from_shapes(pos12, g1, g2, dir));
    GjkOutcome r = gjk::closest_points(pos12, g1, g2, prediction, true, simplex);
    if (r.kind != GjkOutcome::Kind::OriginEnclosed) return r;
    return contact_detail::penetration(pos12, g1, g2, prediction, simplex, r);
}

// Two discs. Coincident centres give the normal (1, 0).
std::optional<Contact> contact_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2, Real prediction);

// A disc against a convex shape through the shape's point projection, and the mirror order.
std::optional<Contact> contact_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2,
                                                      Real prediction);
std::optional<Contact> contact_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2,
                                                      Real prediction);

// A half-space against a support map, and the mirror order.
std::optional<Contact> contact_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1,
                                                     const SupportMap& shape2, Real prediction);
std::optional<Contact> contact_support_map_halfspace(const Iso2& pos12, const SupportMap& shape1,
                                                     const HalfSpace& halfspace2, Real prediction);

// The contact of two shapes standing at their world poses, found by the default dispatcher and
// given in the world frame.
Result<std::optional<Contact>> contact(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2,
                                       Real prediction);

}  // namespace vistel2d
