#include "vistel2d/src/query/closest_points.hpp"

#include <optional>

#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/shape/ball.hpp"

namespace vistel2d {

namespace {

ClosestPoints from_contact(const std::optional<Contact>& c) {
    if (!c) return ClosestPoints::disjoint();
    if (c->dist > 0.0f) return ClosestPoints::nearby(c->point1, c->point2);
    return ClosestPoints::intersecting();
}

}  // namespace

ClosestPoints closest_points_support_map_support_map(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2,
                                                     Real margin) {
    VoronoiSimplex simplex;
    const Vec2 dir = unit_or_x_axis(-pos12.translation);
    simplex.reset_to_point(CSOPoint::from_shapes(pos12, g1, g2, dir));
    GjkOutcome r = gjk::closest_points(pos12, g1, g2, margin, true, simplex);
    switch (r.kind) {
        case GjkOutcome::Kind::OriginEnclosed: return ClosestPoints::intersecting();
        case GjkOutcome::Kind::WitnessPoints:
            return ClosestPoints::nearby(r.point1, pos12.inverse_transform_point(r.point2));
        case GjkOutcome::Kind::BeyondMargin: return ClosestPoints::disjoint();
        case GjkOutcome::Kind::WithinMargin: break;
    }
    fatal("internal error: entered unreachable code");
}

ClosestPoints closest_points_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2, Real margin) {
    if (!(margin >= 0.0f)) fatal("The proximity margin must be positive or null.");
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

}  // namespace vistel2d
