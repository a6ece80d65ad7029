#pragma once

#include <cmath>
#include <optional>

#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/core_contact.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifold_fast_update.hpp"
#include "vistel2d/src/query/contact_manifolds/drop_deep_contacts.hpp"
#include "vistel2d/src/query/contact_manifolds/polygonal_feature_contacts.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"
#include "vistel2d/src/types/support_map.hpp"

namespace vistel2d {

// Whether the support features of two shapes along `normal1` (frame 1; `normal2`, its opposite in
// frame 2, selected shape 2's) stand `dist` apart along it, within the rounding of their points:
// the closest points of a converged run lie on them.
inline bool features_stand_apart_by(const Iso2& pos12, Vec2 normal1, Vec2 normal2, const PolygonalFeature& feature1,
                                    const PolygonalFeature& feature2, Real dist) {
    Real far1 = normal1.dot(feature1.vertices[0]);
    Real far2 = normal2.dot(feature2.vertices[0]);
    if (feature1.vertex_count == 2) far1 = max_ignoring_nan(far1, normal1.dot(feature1.vertices[1]));
    if (feature2.vertex_count == 2) far2 = max_ignoring_nan(far2, normal2.dot(feature2.vertices[1]));
    const Real offset = normal1.dot(pos12.translation);
    const Real largest = max_ignoring_nan(
        max_ignoring_nan(feature1.vertices[0].max_abs_component(), feature2.vertices[0].max_abs_component()),
        pos12.translation.max_abs_component());
    return std::fabs(offset - far2 - far1 - dist) <= 8.0f * GJK_ROUNDING * largest;
}

// Any two shapes given by their polygonal features, each dilated by its border radius: the
// closest points of the inner shapes give the normal, then the two features facing each other
// along it are clipped into contacts.
// M1 and M2 are polygonal feature maps: concrete shapes, or the interface.
template <class MD, class CD, class M1, class M2>
void contact_manifold_pfm_pfm(const Iso2& pos12, const M1& map1, Real border_radius1, const M2& map2,
                              Real border_radius2,
                              const NormalConstraints* constraints1, const NormalConstraints* constraints2,
                              Real prediction, ContactManifold<MD, CD>& manifold) {
    using Tracked = TrackedContact<CD>;
    if (try_fast_update_contacts(pos12, manifold)) return;

    // The last normal is the best guess of the next one.
    std::optional<Vec2> init_dir;
    if (manifold.local_normal1.norm_squared() > EPSILON_SQUARED) init_dir = manifold.local_normal1.normalize();
    VoronoiSimplex simplex;
    const GjkOutcome outcome = contact_support_map_support_map_with_params(
        pos12, map1, map2, prediction + border_radius1 + border_radius2, simplex, init_dir);

    const auto old_points = manifold.points;
    manifold.points.clear();
    switch (outcome.kind) {
        case GjkOutcome::Kind::WitnessPoints: break;
        case GjkOutcome::Kind::BeyondMargin: manifold.local_normal1 = outcome.dir; return;
        default: manifold.local_normal1 = Vec2::zeros(); return;
    }

    Vec2 p1 = outcome.point1;
    Vec2 p2 = outcome.point2;
    Vec2 found_normal1 = outcome.dir;
    Real dist = (p2 - p1).dot(found_normal1);
    PolygonalFeature feature1;
    PolygonalFeature feature2;
    map1.local_support_feature(found_normal1, feature1);
    const Vec2 found_normal2 = pos12.inverse_transform_vector(-found_normal1);
    map2.local_support_feature(found_normal2, feature2);
    if (outcome.loose && !features_stand_apart_by(pos12, found_normal1, found_normal2, feature1, feature2, dist))
        [[unlikely]] {
        // GJK's relative stop settled on the far side of a sliver, its normal off the pair's own:
        // the cores' exact contact answers, and its features are clipped instead.
        if (const std::optional<CoreContact> exact = core_contact(pos12, map1, map2)) {
            p1 = exact->point1;
            p2 = exact->point2;
            found_normal1 = exact->normal;
            dist = exact->dist;
            map1.local_support_feature(found_normal1, feature1);
            map2.local_support_feature(pos12.inverse_transform_vector(-found_normal1), feature2);
        }
    }
    Vec2 normal1 = found_normal1;
    Vec2 normal2 = pos12.inverse_transform_vector(-normal1);
    if (!NormalConstraintsPair{constraints1, constraints2}.project_local_normals(pos12, normal1, normal2)) return;

    const Iso2 pos21 = pos12.inverse();
    if (normal1 != found_normal1) {
        map1.local_support_feature(normal1, feature1);
        map2.local_support_feature(normal2, feature2);
    }
    PolygonalFeature::contacts(pos12, pos21, normal1, normal2, feature1, feature2, manifold, false);

    if (manifold.points.empty() && normal1 == found_normal1) {
        // The features did not overlap along the normal: keep the closest pair itself.
        manifold.points.push_back(Tracked::new_(p1, pos21.transform_point(p2), PackedFeatureId::unknown(),
                                                PackedFeatureId::unknown(), dist));
    }
    if (constraints1 != nullptr || constraints2 != nullptr) drop_deep_contacts(manifold, dist);

    if (border_radius1 != 0.0f || border_radius2 != 0.0f) {
        for (Tracked& contact : manifold.points) {
            contact.local_point1 += normal1 * border_radius1;
            contact.local_point2 += normal2 * border_radius2;
            contact.distance -= border_radius1 + border_radius2;
        }
    }
    manifold.local_normal1 = normal1;
    manifold.local_normal2 = normal2;
    manifold.match_contacts(old_points);
}

}  // namespace vistel2d
