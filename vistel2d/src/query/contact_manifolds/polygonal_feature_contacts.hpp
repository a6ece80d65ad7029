#pragma once

#include <array>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/query/clip.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/types/feature_id.hpp"

namespace vistel2d {

template <class Manifold>
void PolygonalFeature::face_vertex_contacts(const Iso2& pos12, const PolygonalFeature& face1, Vec2 sep_axis1,
                                            Vec2 vertex2, PackedFeatureId vertex_id2, Manifold& manifold,
                                            bool flipped) {
    using Tracked = typename Manifold::Contact;
    const Vec2 v = pos12.transform_point(vertex2);
    const Vec2 e = face1.vertices[1] - face1.vertices[0];
    const Vec2 inward{-e.y, e.x};
    // The vertex's distance to the face's line, measured along the separating axis; moving back by
    // it along that same axis lands on the line.
    const Real dist = (face1.vertices[0] - v).dot(inward) / -inward.dot(sep_axis1);
    const Vec2 on_face = v - sep_axis1 * dist;
    manifold.points.push_back(Tracked::flipped(on_face, vertex2, face1.face_id, vertex_id2, dist, flipped));
}

template <class Manifold>
void PolygonalFeature::contacts(const Iso2& pos12, const Iso2& pos21, Vec2 sep_axis1, Vec2 sep_axis2,
                                const PolygonalFeature& feature1, const PolygonalFeature& feature2,
                                Manifold& manifold, bool flipped) {
    using Tracked = typename Manifold::Contact;
    if (feature1.vertex_count == 2 && feature2.vertex_count == 2) {
        std::array<Vec2, 2> seg1 = feature1.vertices;
        std::array<Vec2, 2> seg2 = {pos12.transform_point(feature2.vertices[0]),
                                    pos12.transform_point(feature2.vertices[1])};
        const auto clipped = clip_segment_segment_with_normal(seg1, seg2, sep_axis1);
        if (!clipped) return;
        const PackedFeatureId ids1[3] = {feature1.vertex_ids[0], feature1.face_id, feature1.vertex_ids[1]};
        const PackedFeatureId ids2[3] = {feature2.vertex_ids[0], feature2.face_id, feature2.vertex_ids[1]};
        for (const ClippedSegmentEnd& end : *clipped) {
            const Real dist = (end.point2 - end.point1).dot(sep_axis1);
            manifold.points.push_back(Tracked::flipped(end.point1, pos21.transform_point(end.point2),
                                                       ids1[end.feature1], ids2[end.feature2], dist, flipped));
        }
    } else if (feature1.vertex_count == 2 && feature2.vertex_count == 1) {
        face_vertex_contacts(pos12, feature1, sep_axis1, feature2.vertices[0], feature2.vertex_ids[0], manifold,
                             flipped);
    } else if (feature1.vertex_count == 1 && feature2.vertex_count == 2) {
        face_vertex_contacts(pos21, feature2, sep_axis2, feature1.vertices[0], feature1.vertex_ids[0], manifold,
                             !flipped);
    } else {
        fatal("not implemented: contacts between two vertex features");
    }
}

// Where two faces found facing each other across a separating axis lie beside each other along
// it (`contacts` found no overlap to clip), the closest points of the two polygons are those
// faces' nearest ends, corner to corner: their one contact where it lies within `prediction`, at
// their own distance, with the direction between them as the manifold's normals (set after the
// axis's). In the rare overlap of such faces, at their depth along the axis, which stays the
// normal. Out of line: clipped faces never need it.
template <class Manifold>
[[gnu::cold, gnu::noinline]] void push_nearest_ends_contact(const Iso2& pos12, Vec2 sep_axis1,
                                                            const PolygonalFeature& face1,
                                                            const PolygonalFeature& face2, Real prediction,
                                                            Manifold& manifold, bool flipped) {
    using Tracked = typename Manifold::Contact;
    if (face1.vertex_count != 2 || face2.vertex_count != 2) return;
    const Vec2 tangent{-sep_axis1.y, sep_axis1.x};
    const std::array<Vec2, 2> v2 = {pos12.transform_point(face2.vertices[0]),
                                    pos12.transform_point(face2.vertices[1])};
    const bool second1_ahead = tangent.dot(face1.vertices[1]) > tangent.dot(face1.vertices[0]);
    const bool second2_ahead = tangent.dot(v2[1]) > tangent.dot(v2[0]);
    // Face 2 ahead of face 1 along the tangent: face 1's front end meets face 2's back end.
    const bool ahead = tangent.dot(v2[0]) > tangent.dot(face1.vertices[0]);
    const std::size_t i1 = ahead == second1_ahead ? 1 : 0;
    const std::size_t i2 = ahead == second2_ahead ? 0 : 1;
    const Vec2 gap = v2[i2] - face1.vertices[i1];
    const Real along = gap.dot(sep_axis1);
    const Real dist = along > 0.0f ? gap.norm() : along;
    if (!(dist <= prediction)) return;
    manifold.points.push_back(Tracked::flipped(face1.vertices[i1], face2.vertices[i2], face1.vertex_ids[i1],
                                               face2.vertex_ids[i2], dist, flipped));
    if (!(along > 0.0f)) return;
    const Vec2 n1 = gap / dist;
    const Vec2 n2 = pos12.inverse_transform_vector(-n1);
    manifold.local_normal1 = flipped ? n2 : n1;
    manifold.local_normal2 = flipped ? n1 : n2;
}

}  // namespace vistel2d
