/*
 * Computes up to two contacts between a cuboid and a triangle in the manifold's shape order. It
 * takes the shallower of two one-way separating-axis tests, one from the cuboid's axes and one
 * from the triangle's. The chosen normal is then passed through optional normal constraints. After
 * that, the facing faces are clipped. Contacts deeper than the chosen separation are dropped when
 * a constraint is present. A nearest-ends contact is added when clipping found no overlap. The
 * shape-level entry accepts only a cuboid–triangle pair, in either order, and swaps the poses and
 * constraints so the cuboid always comes first in the worker.
 */
#pragma once

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifold_fast_update.hpp"
#include "vistel2d/src/query/contact_manifolds/drop_deep_contacts.hpp"
#include "vistel2d/src/query/contact_manifolds/polygonal_feature_contacts.hpp"
#include "vistel2d/src/query/sat.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"
#include "vistel2d/src/shape/triangle.hpp"

namespace vistel2d {

// Up to two contacts between a cuboid and a triangle standing at `pos_triangle` in its frame
// (`pos_cuboid` is the inverse). `flipped` says that the triangle is shape 1 of the manifold.
template <class MD, class CD>
void contact_manifold_cuboid_triangle(const Iso2& pos_triangle, const Iso2& pos_cuboid, const Cuboid& cuboid,
                                      const Triangle& triangle, const NormalConstraints* cuboid_constraints,
                                      const NormalConstraints* triangle_constraints, Real prediction,
                                      ContactManifold<MD, CD>& manifold, bool flipped) {
    // The manifold reads in the order of the call's shapes.
    if (try_fast_update_contacts(flipped ? pos_cuboid : pos_triangle, manifold)) return;

    // The cuboid's axes are tested first; if they separate the pair beyond the prediction, the
    // result is an empty manifold.
    const SeparatingNormal sep1 =
        cuboid_support_map_find_local_separating_normal_oneway(cuboid, triangle, pos_triangle);
    if (sep1.separation > prediction) {
        manifold.points.clear();
        return;
    }
    // The triangle's axes are tested in the triangle's frame, with the cuboid placed there by
    // pos_cuboid.
    const SeparatingNormal sep2 =
        triangle_cuboid_find_local_separating_normal_oneway(triangle.a, triangle.b, triangle.c, cuboid, pos_cuboid);
    if (sep2.separation > prediction) {
        manifold.points.clear();
        return;
    }

    // The cuboid's axis is kept unless the triangle's has a strictly larger separation. When the
    // triangle's wins, its normal is turned around and carried into the cuboid's frame, so normal
    // always points from the cuboid toward the triangle.
    Vec2 normal = sep1.normal;
    Real separation = sep1.separation;
    if (sep2.separation > sep1.separation) {
        normal = -pos_triangle.transform_vector(sep2.normal);
        separation = sep2.separation;
    }
    // This is the opposite direction, expressed in the triangle's frame.
    Vec2 triangle_normal = pos_cuboid.transform_vector(-normal);
    // The constraints may rewrite either normal; when they reject the pair, the manifold is
    // emptied.
    if (!NormalConstraintsPair{cuboid_constraints, triangle_constraints}.project_local_normals(pos_triangle, normal,
                                                                                              triangle_normal)) {
        manifold.points.clear();
        return;
    }

    const PolygonalFeature feature1 = cuboid.support_face(normal);
    const PolygonalFeature feature2 = triangle.support_face(triangle_normal);
    // The old points are kept to match against the new ones at the end.
    const auto old_points = manifold.points;
    manifold.points.clear();
    PolygonalFeature::contacts(pos_triangle, pos_cuboid, normal, triangle_normal, feature1, feature2, manifold,
                               flipped);
    // This is read before drop_deep_contacts runs, so points that the dropping removes are not
    // replaced by the nearest-ends fallback.
    const bool beside = manifold.points.empty();
    // separation is the depth of the chosen axis, so the dropping runs only when some constraint
    // could have bent the normal.
    if (cuboid_constraints != nullptr || triangle_constraints != nullptr) drop_deep_contacts(manifold, separation);

    // The normals are stored in the manifold's shape order, which is swapped when the triangle is
    // shape 1.
    manifold.local_normal1 = flipped ? triangle_normal : normal;
    manifold.local_normal2 = flipped ? normal : triangle_normal;
    if (beside) push_nearest_ends_contact(pos_triangle, normal, feature1, feature2, prediction, manifold, flipped);
    // Matching runs here even when a list is empty.
    manifold.match_contacts(old_points);
}

// Orders a pair made of a cuboid and a triangle for `contact_manifold_cuboid_triangle`; any other
// pair is left alone.
template <class MD, class CD>
void contact_manifold_cuboid_triangle_shapes(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                             const NormalConstraints* constraints1,
                                             const NormalConstraints* constraints2, Real prediction,
                                             ContactManifold<MD, CD>& manifold) {
    // In this order pos12 already places the triangle in the cuboid's frame.
    if (const Cuboid* cuboid1 = shape1.as_cuboid()) {
        if (const Triangle* triangle2 = shape2.as_triangle()) {
            contact_manifold_cuboid_triangle(pos12, pos12.inverse(), *cuboid1, *triangle2, constraints1, constraints2,
                                             prediction, manifold, false);
        }
    } else if (const Triangle* triangle1 = shape1.as_triangle()) {
        // Here pos12 places the cuboid in the triangle's frame, so it serves as pos_cuboid. The
        // constraints are swapped into (cuboid, triangle) order.
        if (const Cuboid* cuboid2 = shape2.as_cuboid()) {
            contact_manifold_cuboid_triangle(pos12.inverse(), pos12, *cuboid2, *triangle1, constraints2, constraints1,
                                             prediction, manifold, true);
        }
    }
}

}  // namespace vistel2d
