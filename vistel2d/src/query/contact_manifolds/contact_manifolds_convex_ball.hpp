#pragma once

#include <cmath>
#include <utility>

#include "vistel2d/src/query/boundary_normal.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"

namespace vistel2d {

// One contact between a convex shape and a ball placed at `pos12` in its frame. `flipped` says that
// the convex shape is shape 2 of the manifold; the constraints come in the order (convex, ball).
template <class MD, class CD>
void contact_manifold_convex_ball(const Iso2& pos12, const Shape& convex, const Ball& ball,
                                  const NormalConstraints* convex_constraints,
                                  const NormalConstraints* ball_constraints, Real prediction,
                                  ContactManifold<MD, CD>& manifold, bool flipped) {
    const Real radius = ball.radius;
    const Vec2 center = pos12.translation;
    const auto [proj, feature] = convex.project_local_point_and_get_feature(center);

    Vec2 n;
    Real dist;
    const Vec2 v = center - proj.point;
    const Real v_len2 = v.norm_squared();
    if (v_len2 > 0.0f && !lies_on_boundary(proj.point, v_len2)) {
        dist = std::sqrt(v_len2);
        n = v / dist;
        if (proj.is_inside) {
            n = -n;
            dist = -dist;
        }
        if (near_rounded_border(proj.point, v_len2)) {
            if (auto normal = rounded_border_normal(convex, proj.point)) n = *normal;
        }
    } else {
        // The centre lies on the boundary. These fallbacks already point outward, so unlike the
        // centre-to-surface direction above they must not be turned around.
        dist = 0.0f;
        const Real c_len2 = center.norm_squared();
        if (auto normal = boundary_normal_at(convex, feature, proj.point)) n = *normal;
        else if (c_len2 > 0.0f) n = center / std::sqrt(c_len2);
        else n = Vec2{1.0f, 0.0f};
    }

    if (!(dist <= prediction + radius)) {
        manifold.points.clear();
        return;
    }

    Vec2 n_ball = pos12.inverse_transform_vector(-n);
    const Vec2 n_ball_unconstrained = n_ball;
    if (!NormalConstraintsPair{convex_constraints, ball_constraints}.project_local_normals(pos12, n, n_ball)) {
        manifold.points.clear();
        return;
    }

    Vec2 convex_point = proj.point;
    PackedFeatureId convex_feature = PackedFeatureId::from(feature);
    if (n_ball != n_ball_unconstrained) {
        // The constrained normal no longer passes through the projection: find where it meets the
        // surface instead.
        const Vec2 dir = proj.is_inside ? n : -n;
        const auto hit = convex.cast_local_ray_and_get_normal(Ray{center, dir}, REAL_MAX, false);
        if (!hit) {
            manifold.points.clear();
            return;
        }
        convex_point = center + dir * hit->time_of_impact;
        convex_feature = PackedFeatureId::from(hit->feature);
        dist = proj.is_inside ? -hit->time_of_impact : hit->time_of_impact;
    }

    auto contact = TrackedContact<CD>::flipped(convex_point, n_ball * radius, convex_feature,
                                               PackedFeatureId::face(0), dist - radius, flipped);
    if (manifold.points.size() == 1) {
        contact.data = std::move(manifold.points[0].data);
        manifold.points[0] = std::move(contact);
    } else {
        manifold.points.clear();
        manifold.points.push_back(std::move(contact));
    }

    manifold.local_normal1 = flipped ? n_ball : n;
    manifold.local_normal2 = flipped ? n : n_ball;
}

// Orders a pair made of a ball and any convex shape for `contact_manifold_convex_ball`, for a
// caller that already read the two shapes' codes.
template <class MD, class CD>
void contact_manifold_convex_ball_shapes(const Iso2& pos12, const Shape& shape1, ShapeType type1,
                                         const Shape& shape2, ShapeType type2,
                                         const NormalConstraints* constraints1,
                                         const NormalConstraints* constraints2, Real prediction,
                                         ContactManifold<MD, CD>& manifold) {
    if (const Ball* ball1 = shape1.as_shape_of_type<Ball>(type1)) {
        contact_manifold_convex_ball(pos12.inverse(), shape2, *ball1, constraints2, constraints1, prediction,
                                     manifold, true);
    } else if (const Ball* ball2 = shape2.as_shape_of_type<Ball>(type2)) {
        contact_manifold_convex_ball(pos12, shape1, *ball2, constraints1, constraints2, prediction, manifold,
                                     false);
    }
}

template <class MD, class CD>
void contact_manifold_convex_ball_shapes(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                         const NormalConstraints* constraints1,
                                         const NormalConstraints* constraints2, Real prediction,
                                         ContactManifold<MD, CD>& manifold) {
    contact_manifold_convex_ball_shapes(pos12, shape1, shape1.shape_type(), shape2, shape2.shape_type(), constraints1,
                                        constraints2, prediction, manifold);
}

}  // namespace vistel2d
