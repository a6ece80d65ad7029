/*
 * Time-of-impact casts of shape 2, moving at `vel12` relative to shape 1 in shape 1's frame. Ball
 * pairs become a ray cast against a disc of summed radii, support-map pairs a GJK directional
 * distance, and a half space a closed-form time along its normal; support map against half space
 * reuses the half-space cast with the roles swapped. Hits give witnesses and normals in each
 * shape's own frame.
 */
#include "vistel2d/src/query/shape_cast.hpp"

#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

std::optional<ShapeCastHit> cast_shapes_ball_ball(const Iso2& pos12, Vec2 vel12, const Ball& b1, const Ball& b2,
                                                  ShapeCastSettings settings) {
    const Vec2 t = pos12.translation;
    const Real rho = b1.radius + b2.radius + settings.target_distance;
    // Ball 2's centre travels as a ray from t against a disc of radius rho around ball 1's centre;
    // the cast is solid, so a start inside gives time 0. Example: radii 1 and 1, no target
    // distance, t=(5,0), vel12=(−1,0): rho=2, time 3.
    const std::optional<Real> time = Ball(rho).cast_local_ray(Ray{t, vel12}, settings.max_time_of_impact, true);
    if (!time) return std::nullopt;

    // With rho 0 the x axis and the origin avoid a division by zero.
    Vec2 normal1 = Vec2::x_axis();
    Vec2 witness1 = Vec2::zeros();
    if (rho != 0.0f) {
        // In the example, the centre at time 3 is (2,0), so normal1=(1,0) and witness1=(1,0) on
        // ball 1's rim.
        normal1 = (t + vel12 * *time) / rho;
        witness1 = normal1 * b1.radius;
    }
    const Vec2 normal2 = pos12.inverse_transform_vector(-normal1);
    // Already touching while normal1·vel12 ≥ 0 means ball 2 is not moving into ball 1.
    if (*time < SHAPE_CAST_CONTACT_TIME && !settings.stop_at_penetration && normal1.dot(vel12) >= 0.0f)
        return std::nullopt;
    // A time of 0 means the cast started inside the grown disc.
    const bool penetrating = *time == 0.0f && t.norm_squared() < rho * rho;
    return ShapeCastHit{*time,   witness1, normal2 * b2.radius, normal1, normal2,
                        penetrating ? ShapeCastOutcome::PenetratingOrWithinTargetDistance
                                    : ShapeCastOutcome::Converged};
}

std::optional<ShapeCastHit> cast_shapes_support_map_support_map(const Iso2& pos12, Vec2 vel12, const SupportMap& g1,
                                                                const SupportMap& g2, ShapeCastSettings settings) {
    VoronoiSimplex simplex;
    std::optional<DirectionalDistance> dd;
    if (settings.target_distance > 0.0f) {
        // Growing shape 1 by the target distance makes the returned time the one at which the gap
        // reaches that distance.
        dd = directional_distance(pos12, RoundShapeRef(g1, settings.target_distance), g2, vel12, simplex);
    } else {
        dd = directional_distance(pos12, g1, g2, vel12, simplex);
    }
    if (!dd || dd->time > settings.max_time_of_impact) return std::nullopt;

    if (dd->time < SHAPE_CAST_CONTACT_TIME &&
        (settings.compute_impact_geometry_on_penetration || !settings.stop_at_penetration)) {
        // Already in contact: the cast's witnesses say nothing about where; the contact does.
        const std::optional<Contact> c = contact_support_map_support_map(pos12, g1, g2, REAL_MAX);
        if (!c) return std::nullopt;
        // Separating or sliding shapes give no hit unless the cast must stop at penetration.
        if (!settings.stop_at_penetration && c->normal1.dot(vel12) >= 0.0f) return std::nullopt;
        return ShapeCastHit{dd->time,   c->point1,  c->point2,
                            c->normal1, c->normal2, ShapeCastOutcome::PenetratingOrWithinTargetDistance};
    }

    const Vec2 n = dd->normal;
    // witness1 lies on the grown shape 1, so it moves back by the target distance along n;
    // witness2 comes in frame 1 and goes to shape 2's frame. Here only a time of exactly 0 counts
    // as penetrating.
    return ShapeCastHit{dd->time,
                        dd->witness1 - n * settings.target_distance,
                        pos12.inverse_transform_point(dd->witness2),
                        n,
                        pos12.inverse_transform_vector(-n),
                        dd->time == 0.0f ? ShapeCastOutcome::PenetratingOrWithinTargetDistance
                                         : ShapeCastOutcome::Converged};
}

std::optional<ShapeCastHit> cast_shapes_halfspace_support_map(const Iso2& pos12, Vec2 vel12, const HalfSpace& halfspace,
                                                              const SupportMap& g2, ShapeCastSettings settings) {
    const Vec2 n = halfspace.normal;
    // A velocity along the outward normal never reaches the half space.
    if (!settings.stop_at_penetration && vel12.dot(n) > 0.0f) return std::nullopt;

    // The deepest point of shape 2 toward the half-space, grown by the target distance.
    Vec2 p;
    if (settings.target_distance > 0.0f) {
        const Vec2 d = pos12.inverse_transform_vector(-n).normalize();
        p = pos12.transform_point(g2.local_support_point_toward(d) + d * settings.target_distance);
    } else {
        p = g2.support_point(pos12, -n);
    }

    const Real depth = n.dot(p);
    const bool inside = depth < 0.0f;
    Real t = 0.0f;
    if (!inside) {
        // Depth is measured from the boundary line through shape 1's origin. Example: n=(0,1),
        // p=(0,3), vel12=(0,−1) give t=−3/−1=3.
        t = -depth / n.dot(vel12);
        // Moving away, or along the boundary line.
        if (t < 0.0f || std::isnan(t)) return std::nullopt;
    }
    if (t > settings.max_time_of_impact) return std::nullopt;

    // q is p at impact; witness1 is q projected onto the boundary line, and witness2 undoes the
    // target-distance push so it lies on shape 2 itself.
    const Vec2 q = p + vel12 * t;
    return ShapeCastHit{t,
                        q - n * n.dot(q),
                        pos12.inverse_transform_point(p + n * settings.target_distance),
                        n,
                        pos12.inverse_transform_vector(-n),
                        inside ? ShapeCastOutcome::PenetratingOrWithinTargetDistance : ShapeCastOutcome::Converged};
}

std::optional<ShapeCastHit> cast_shapes_support_map_halfspace(const Iso2& pos12, Vec2 vel12, const SupportMap& g1,
                                                              const HalfSpace& halfspace, ShapeCastSettings settings) {
    // Shape 1 is seen from shape 2: the inverse pose, with −vel12 turned into shape 2's frame; the
    // hit is then swapped back to this order.
    const std::optional<ShapeCastHit> hit = cast_shapes_halfspace_support_map(
        pos12.inverse(), pos12.inverse_transform_vector(-vel12), halfspace, g1, settings);
    if (!hit) return std::nullopt;
    return hit->swapped();
}

}  // namespace vistel2d
