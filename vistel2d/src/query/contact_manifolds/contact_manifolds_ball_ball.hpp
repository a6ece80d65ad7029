#pragma once

#include <cmath>
#include <utility>

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/shape/ball.hpp"

namespace vistel2d {

// One contact along the line of centres while the gap is strictly below the prediction.
template <class MD, class CD>
void contact_manifold_ball_ball(const Iso2& pos12, const Ball& ball1, const Ball& ball2, Real prediction,
                                ContactManifold<MD, CD>& manifold) {
    const Real r1 = ball1.radius;
    const Real r2 = ball2.radius;
    const Vec2 t = pos12.translation;
    const Real center_dist2 = t.norm_squared();
    const Real center_dist = std::sqrt(center_dist2);
    const Real dist = center_dist - r1 - r2;

    if (!(prediction > dist)) {
        manifold.points.clear();
        return;
    }

    const Vec2 n1 = center_dist2 != 0.0f ? t / center_dist : Vec2{0.0f, 1.0f};
    const Vec2 n2 = pos12.inverse_transform_vector(-n1);
    const Vec2 p1 = n1 * r1;
    const Vec2 p2 = n2 * r2;
    const PackedFeatureId face0 = PackedFeatureId::face(0);
    auto contact = TrackedContact<CD>::new_(p1, p2, face0, face0, dist);
    if (manifold.points.empty()) {
        manifold.points.push_back(std::move(contact));
    } else {
        // Two balls touch at one point: anything after the first is stale.
        manifold.points.truncate(1);
        contact.data = std::move(manifold.points[0].data);
        manifold.points[0] = std::move(contact);
    }
    manifold.local_normal1 = n1;
    manifold.local_normal2 = n2;
}

// The same for two shapes, nothing when either is no ball. The type codes are the shapes' own,
// read by the caller.
template <class MD, class CD>
void contact_manifold_ball_ball_shapes(const Iso2& pos12, const Shape& shape1, ShapeType type1, const Shape& shape2,
                                       ShapeType type2, Real prediction, ContactManifold<MD, CD>& manifold) {
    const Ball* ball1 = shape1.as_shape_of_type<Ball>(type1);
    const Ball* ball2 = shape2.as_shape_of_type<Ball>(type2);
    if (ball1 == nullptr || ball2 == nullptr) return;
    contact_manifold_ball_ball(pos12, *ball1, *ball2, prediction, manifold);
}

template <class MD, class CD>
void contact_manifold_ball_ball_shapes(const Iso2& pos12, const Shape& shape1, const Shape& shape2, Real prediction,
                                       ContactManifold<MD, CD>& manifold) {
    contact_manifold_ball_ball_shapes(pos12, shape1, shape1.shape_type(), shape2, shape2.shape_type(), prediction,
                                      manifold);
}

}  // namespace vistel2d
