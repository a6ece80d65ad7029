#pragma once

#include <optional>

#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifold_fast_update.hpp"
#include "vistel2d/src/query/contact_manifolds/drop_deep_contacts.hpp"
#include "vistel2d/src/query/contact_manifolds/polygonal_feature_contacts.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"
#include "vistel2d/src/types/support_map.hpp"

namespace vistel2d {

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

    const Vec2 p1 = outcome.point1;
    const Vec2 p2 = outcome.point2;
    const Vec2 found_normal1 = outcome.dir;
    Vec2 normal1 = found_normal1;
    Vec2 normal2 = pos12.inverse_transform_vector(-normal1);
    const Real dist = (p2 - p1).dot(normal1);
    if (!NormalConstraintsPair{constraints1, constraints2}.project_local_normals(pos12, normal1, normal2)) return;

    const Iso2 pos21 = pos12.inverse();
    PolygonalFeature feature1;
    PolygonalFeature feature2;
    map1.local_support_feature(normal1, feature1);
    map2.local_support_feature(normal2, feature2);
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
