#pragma once

#include <cstdint>

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/types/support_map.hpp"

namespace vistel2d {

// A half-space against a shape given by its polygonal features and border radius, standing at
// `pos12` in the half-space's frame: one contact per vertex of the feature facing the boundary
// that lies within the prediction. `flipped` says that the half-space is shape 2 of the manifold.
template <class MD, class CD>
void contact_manifold_halfspace_pfm(const Iso2& pos12, const HalfSpace& halfspace, const PolygonalFeatureMap& pfm,
                                    Real border_radius, Real prediction, ContactManifold<MD, CD>& manifold,
                                    bool flipped) {
    using Tracked = TrackedContact<CD>;
    const Vec2 n = halfspace.normal;
    const Vec2 shape_normal = pos12.inverse_transform_vector(-n);
    PolygonalFeature feature;
    pfm.local_support_feature(shape_normal, feature);

    const auto old_points = manifold.points;
    manifold.points.clear();
    for (std::uint32_t i = 0; i < feature.vertex_count; ++i) {
        const Vec2 vertex = feature.vertices[i];
        const Vec2 w = pos12.transform_point(vertex);
        const Real height = n.dot(w);
        const Real dist = height - border_radius;
        if (!(dist <= prediction)) continue;
        manifold.points.push_back(Tracked::flipped(w - n * height, vertex + shape_normal * border_radius,
                                                   PackedFeatureId::face(0), feature.vertex_ids[i], dist, flipped));
    }

    // Both normals are written, with or without contacts.
    manifold.local_normal1 = flipped ? shape_normal : n;
    manifold.local_normal2 = flipped ? n : shape_normal;
    manifold.match_contacts(old_points);
}

}  // namespace vistel2d
