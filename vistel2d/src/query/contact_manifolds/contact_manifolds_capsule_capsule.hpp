#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "vistel2d/src/query/clip.hpp"
#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace capsule_manifold_detail {

// Where a clamped parameter lies on its segment: the first vertex (face 0), the interior
// (face 1) or the second vertex (face 2), as the clipping numbers them too.
inline PackedFeatureId segment_location_id(Real t) {
    if (t == 0.0f) return PackedFeatureId::face(0);
    if (t == 1.0f) return PackedFeatureId::face(2);
    return PackedFeatureId::face(1);
}

// cos(π/8) and sin(π/8): the segments are within 22.5° of parallel, and the normal within 22.5°
// of perpendicular to segment 1.
inline constexpr Real PARALLEL_COS = 0.9238795f;
inline constexpr Real PERPENDICULAR_SIN = 0.38268343f;

// The closest pair of segments that cross (or touch) is one point, which gives no normal. The
// capsules then part along a normal of one segment or the other, whichever needs the least
// penetration to be undone; the pair of points is the end of the other segment deepest along it
// and that end's nearest point on the segment that gave the normal.
struct CrossingAxis {
    Vec2 normal{};  // from segment 1 toward segment 2
    Real s = 0.0f;  // parameter on segment 1
    Real u = 0.0f;  // parameter on segment 2
};

// The axis along which crossing segments part with the least penetration; none when neither
// segment has a normal. Out of line: it runs only for segments that cross.
std::optional<CrossingAxis> crossing_axis(const Segment& segment1, const Segment& segment2);

}  // namespace capsule_manifold_detail

// One contact between the closest points of the two segments, and a second one at an end of
// their overlap when the capsules lie nearly parallel.
template <class MD, class CD>
void contact_manifold_capsule_capsule_shapes(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                             Real prediction, ContactManifold<MD, CD>& manifold) {
    using namespace capsule_manifold_detail;
    using Tracked = TrackedContact<CD>;
    const Capsule* capsule1 = shape1.as_capsule();
    const Capsule* capsule2 = shape2.as_capsule();
    if (capsule1 == nullptr || capsule2 == nullptr) return;

    const Real r1 = capsule1->radius;
    const Real r2 = capsule2->radius;
    const Segment& segment1 = capsule1->segment;
    const Segment segment2 = capsule2->segment.transformed(pos12);
    SegmentSegmentParameters params =
        closest_parameters_segment_segment(segment1.a, segment1.b, segment2.a, segment2.b);
    Vec2 p1 = segment_point_at_parameter(segment1.a, segment1.b, params.s);
    Vec2 p2 = segment_point_at_parameter(segment2.a, segment2.b, params.u);

    const auto old_points = manifold.points;
    manifold.points.clear();

    Vec2 delta = p2 - p1;
    const Real delta_len2 = delta.norm_squared();
    const auto dir1 = segment1.direction();
    const auto dir2 = segment2.direction();
    Vec2 n = Vec2::y_axis();
    if (delta_len2 > EPSILON_SQUARED) {
        // A closest point inside a segment lies across from the other one along that segment's
        // normal, which the difference of two close points gives only to their rounding: turned
        // by it, the normal of a long capsule would misplace its far end.
        if (params.s > 0.0f && params.s < 1.0f && dir1) {
            n = {dir1->y, -dir1->x};
        } else if (params.u > 0.0f && params.u < 1.0f && dir2) {
            n = {dir2->y, -dir2->x};
        } else {
            n = delta / std::sqrt(delta_len2);
        }
        if (n.dot(delta) < 0.0f) n = -n;
    }
    if (params.crossing || !(delta_len2 > EPSILON_SQUARED)) {
        if (const std::optional<CrossingAxis> axis = crossing_axis(segment1, segment2)) {
            params.s = axis->s;
            params.u = axis->u;
            p1 = segment_point_at_parameter(segment1.a, segment1.b, params.s);
            p2 = segment_point_at_parameter(segment2.a, segment2.b, params.u);
            delta = p2 - p1;
            n = axis->normal;
        }
    }
    const Real dist = delta.dot(n);
    if (!(dist <= prediction + r1 + r2)) return;

    const Iso2 pos21 = pos12.inverse();
    manifold.points.push_back(Tracked::new_(p1, pos21.transform_point(p2), segment_location_id(params.s),
                                            segment_location_id(params.u), dist));
    manifold.local_normal1 = n;
    manifold.local_normal2 = pos12.inverse_transform_vector(-n);

    if (dir1 && dir2 && std::fabs(dir1->dot(*dir2)) >= PARALLEL_COS && std::fabs(dir1->dot(n)) < PERPENDICULAR_SIN) {
        std::array<Vec2, 2> seg1{segment1.a, segment1.b};
        std::array<Vec2, 2> seg2{segment2.a, segment2.b};
        if (const auto clipped = clip_segment_segment_with_normal(seg1, seg2, n)) {
            // The end that is not the closest pair again.
            const ClippedSegmentEnd& end =
                ((*clipped)[0].point1 - p1).norm_squared() > 1.1920929e-5f ? (*clipped)[0] : (*clipped)[1];
            manifold.points.push_back(Tracked::new_(end.point1, pos21.transform_point(end.point2),
                                                    PackedFeatureId::face(end.feature1),
                                                    PackedFeatureId::face(end.feature2),
                                                    (end.point2 - end.point1).dot(n)));
        }
    }

    // From the segments out to the capsules' surfaces.
    for (Tracked& contact : manifold.points) {
        contact.local_point1 += manifold.local_normal1 * r1;
        contact.local_point2 += manifold.local_normal2 * r2;
        contact.distance -= r1 + r2;
    }
    manifold.match_contacts(old_points);
}

}  // namespace vistel2d
