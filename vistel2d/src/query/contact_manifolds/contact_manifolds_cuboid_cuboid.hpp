/*
 * Computes up to two contacts between two cuboids by a separating-axis test run from each box's
 * side. The larger separation picks the normal, and each box's face along it is clipped against
 * the other's. A fast update of the existing manifold is tried first, and the full computation
 * runs only when it fails. The entry points that take shapes check both types and return with
 * nothing done unless both are cuboids.
 */
#pragma once

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifold_fast_update.hpp"
#include "vistel2d/src/query/contact_manifolds/polygonal_feature_contacts.hpp"
#include "vistel2d/src/query/sat.hpp"
#include "vistel2d/src/shape/cuboid.hpp"

namespace vistel2d {

// The full computation of a box pair's manifold, out of line: most resting pairs never reach it,
// and its frame (the old points' copy) would weigh on every call.
template <class MD, class CD>
[[gnu::noinline]] void recompute_cuboid_cuboid_manifold(const Iso2& pos12, const Cuboid& cuboid1,
                                                        const Cuboid& cuboid2, Real prediction,
                                                        ContactManifold<MD, CD>& manifold) {
    // Cuboid1's own axes are tested first; if they already separate the boxes beyond the
    // prediction, the second test is never run.
    const SeparatingNormal sep1 = cuboid_cuboid_find_local_separating_normal_oneway(cuboid1, cuboid2, pos12);
    if (sep1.separation > prediction) {
        manifold.points.clear();
        return;
    }
    // pos21 places cuboid1 in cuboid2's frame; it serves both the second test and the clipping.
    const Iso2 pos21 = pos12.inverse();
    const SeparatingNormal sep2 = cuboid_cuboid_find_local_separating_normal_oneway(cuboid2, cuboid1, pos21);
    if (sep2.separation > prediction) {
        manifold.points.clear();
        return;
    }

    // The axis with the larger separation (the shallower overlap) wins, and ties go to cuboid1.
    // For example, sep1 = -0.3 and sep2 = -0.1 picks sep2, whose normal is turned around and
    // carried into frame 1.
    const Vec2 normal1 = sep2.separation > sep1.separation ? -pos12.transform_vector(sep2.normal) : sep1.normal;
    // normal2 is the same axis seen from cuboid2, pointing toward cuboid1.
    const Vec2 normal2 = pos12.inverse_transform_vector(-normal1);

    // The old points are copied before clearing, so match_contacts can pair the new contacts with
    // them afterward.
    const auto old_points = manifold.points;
    manifold.points.clear();
    const PolygonalFeature feature1 = cuboid1.support_feature(normal1);
    const PolygonalFeature feature2 = cuboid2.support_feature(normal2);
    PolygonalFeature::contacts(pos12, pos21, normal1, normal2, feature1, feature2, manifold, false);

    manifold.local_normal1 = normal1;
    manifold.local_normal2 = normal2;
    // If clipping produced no overlap, one contact between the features' nearest ends stands in,
    // so a pair within the prediction still gets a point.
    if (manifold.points.empty()) [[unlikely]]
        push_nearest_ends_contact(pos12, normal1, feature1, feature2, prediction, manifold, false);
    // Matching is skipped when either list is empty.
    if (!manifold.points.empty() && !old_points.empty()) {
        manifold.match_contacts(old_points);
    }
}

// Up to two contacts from the faces of two cuboids most aligned with their best separating axis.
template <class MD, class CD>
inline void contact_manifold_cuboid_cuboid(const Iso2& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2,
                                           Real prediction, ContactManifold<MD, CD>& manifold) {
    // When the fast update succeeds, the manifold is left as that update wrote it.
    if (try_fast_update_contacts(pos12, manifold)) return;
    recompute_cuboid_cuboid_manifold(pos12, cuboid1, cuboid2, prediction, manifold);
}

// The same for shapes whose type codes the caller has read; nothing unless both are cuboids.
template <class MD, class CD>
void contact_manifold_cuboid_cuboid_shapes(const Iso2& pos12, const Shape& shape1, ShapeType type1,
                                           const Shape& shape2, ShapeType type2, Real prediction,
                                           ContactManifold<MD, CD>& manifold) {
    const Cuboid* cuboid1 = shape1.as_shape_of_type<Cuboid>(type1);
    const Cuboid* cuboid2 = shape2.as_shape_of_type<Cuboid>(type2);
    if (cuboid1 == nullptr || cuboid2 == nullptr) return;
    contact_manifold_cuboid_cuboid(pos12, *cuboid1, *cuboid2, prediction, manifold);
}

// Reads both shapes' type codes itself, then does the same as the overload above.
template <class MD, class CD>
void contact_manifold_cuboid_cuboid_shapes(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                           Real prediction, ContactManifold<MD, CD>& manifold) {
    contact_manifold_cuboid_cuboid_shapes(pos12, shape1, shape1.shape_type(), shape2, shape2.shape_type(),
                                          prediction, manifold);
}

}  // namespace vistel2d
