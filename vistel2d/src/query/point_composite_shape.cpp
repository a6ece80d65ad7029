#include <cmath>

#include "vistel2d/src/query/visitors/composite_point_containment_test.hpp"
#include "vistel2d/src/query/visitors/point_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/src/utils/constants.hpp"

// Point queries of the composite shapes: they walk the tree best-first and ask the parts (at their
// poses, for a compound). The classes are declared with the shapes; the queries live here, beside
// the visitors they use.

namespace vistel2d {

namespace {

// The nearest projection with the id of its part as the feature (the part's own feature is
// dropped). With `solid` the walk ends at the first part holding the point.
template <class S>
std::pair<PointProjection, FeatureId> projection_with_part_face(const S& shape, Vec2 point, bool solid) {
    auto best = best_first_on_composite(shape, PointCompositeShapeProjWithFeatureBestFirstVisitor<S>(shape, point, solid));
    if (!best) return {NO_PART_PROJECTION, FeatureId::unknown()};
    return {best->first, FeatureId::face(best->second.first)};
}

}  // namespace

std::optional<PointProjection> Compound::project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                           Real max_dist) const {
    return projection_within(
        best_first_on_composite(*this, PointCompositeShapeProjBestFirstVisitor<Compound>(*this, point, solid)),
        point, max_dist);
}

PointProjection Compound::project_local_point(Vec2 point, bool solid) const {
    auto best = best_first_on_composite(*this, PointCompositeShapeProjBestFirstVisitor<Compound>(*this, point, solid));
    // A compound always has parts, but a point at no finite distance from them meets none.
    return best ? best->first : NO_PART_PROJECTION;
}

bool Compound::contains_local_point(Vec2 point) const { return composite_contains_point(*this, point); }

std::pair<PointProjection, std::pair<std::uint32_t, SegmentPointLocation>>
Polyline::project_local_point_assuming_solid_interior_ccw(Vec2 point) const {
    auto best =
        best_first_on_composite(*this, PointCompositeShapeProjWithLocationBestFirstVisitor<Polyline>(*this, point, false));
    if (!best) return {NO_PART_PROJECTION, {INVALID_U32, SegmentPointLocation::on_vertex(0)}};
    auto [proj, part] = *best;
    const auto [i, location] = part;

    const Segment seg = segment(i);
    const Vec2 d = seg.b - seg.a;
    if (d.norm_squared() <= EPSILON_SQUARED) return {proj, {i, location}};
    // Right of the segment: out of a region traced counter-clockwise.
    const Vec2 n = Vec2{d.y, -d.x} / d.norm();

    if (location.is_on_vertex()) {
        Vec2 neighbour_dir;
        if (location.vertex == 1) {
            const Segment next = segment(next_in_loop(i));
            neighbour_dir = next.b - next.a;
        } else {
            const Segment previous = segment(previous_in_loop(i));
            neighbour_dir = previous.a - previous.b;
        }
        const Real k = n.dot(neighbour_dir);
        if (std::fabs(k) > 0.001f * neighbour_dir.norm()) {
            // A reflex corner (the neighbour turns outwards) holds the points projecting onto it
            // inside the region, a convex corner outside.
            proj.is_inside = k >= 0.0f;
            return {proj, {i, location}};
        }
    }
    proj.is_inside = n.dot(point - proj.point) <= 0.0f;
    return {proj, {i, location}};
}

std::optional<PointProjection> Polyline::project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                           Real max_dist) const {
    return projection_within(
        best_first_on_composite(*this, PointCompositeShapeProjWithLocationBestFirstVisitor<Polyline>(*this, point, solid)),
        point, max_dist);
}

PointProjection Polyline::project_local_point(Vec2 point, bool solid) const {
    auto best =
        best_first_on_composite(*this, PointCompositeShapeProjWithLocationBestFirstVisitor<Polyline>(*this, point, solid));
    return best ? best->first : NO_PART_PROJECTION;
}

std::pair<PointProjection, FeatureId> Polyline::project_local_point_and_get_feature(Vec2 point) const {
    // Never stops early: a point on a segment is not inside the polyline.
    return projection_with_part_face(*this, point, false);
}

bool Polyline::contains_local_point(Vec2 point) const { return composite_contains_point(*this, point); }

std::optional<std::pair<PointProjection, TriMesh::Location>> TriMesh::project_local_point_and_get_location_with_max_dist(
    Vec2 point, bool solid, Real max_dist) const {
    // The maximum bounds the walk, which prunes boxes by their rounded distance to the point: bound
    // it a few rounding errors past the maximum, then keep a projection that is not farther than
    // the maximum, as every shape does. An infinite maximum means no limit: as a bound it would
    // end the walk before it starts.
    if (std::isnan(max_dist)) return std::nullopt;
    Real bound = REAL_MAX;
    if (max_dist < REAL_MAX) {
        const Aabb box = compute_local_aabb();
        const Real magnitude = std::fmax(point.abs().max_component(),
                                         std::fmax(box.mins.abs().max_component(), box.maxs.abs().max_component()));
        bound = max_dist + 8.0f * EPSILON * magnitude;
    }
    auto best = best_first_on_composite(
        *this, PointCompositeShapeProjWithLocationBestFirstVisitor<TriMesh>(*this, point, solid), bound);
    if (!best || (best->first.point - point).norm() > max_dist) return std::nullopt;
    return std::move(*best);
}

std::pair<PointProjection, TriMesh::Location> TriMesh::project_local_point_and_get_location(Vec2 point,
                                                                                             bool solid) const {
    auto best =
        best_first_on_composite(*this, PointCompositeShapeProjWithLocationBestFirstVisitor<TriMesh>(*this, point, solid));
    if (!best) return {NO_PART_PROJECTION, {INVALID_U32, TrianglePointLocation::on_solid()}};
    return std::move(*best);
}

std::pair<PointProjection, FeatureId> TriMesh::project_local_point_and_get_feature(Vec2 point) const {
    // Stops at the first triangle holding the point.
    return projection_with_part_face(*this, point, true);
}

bool TriMesh::contains_local_point(Vec2 point) const { return composite_contains_point(*this, point); }

}  // namespace vistel2d
