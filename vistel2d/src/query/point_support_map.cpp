#include "vistel2d/src/query/point_support_map.hpp"

#include <cmath>

#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/round_shape.hpp"

// The shapes whose point projection is the support-map projection. Their classes are declared
// with the shapes; the projections live here, beside GJK and EPA, since the shape folder sits below
// the queries.

namespace vistel2d {

PointProjection ConvexPolygon::project_local_point(Vec2 point, bool solid) const {
    VoronoiSimplex simplex;
    return local_point_projection_on_support_map(*this, simplex, point, solid);
}

bool ConvexPolygon::contains_local_point(Vec2 point) const { return local_support_map_contains_point(*this, point); }

// The inner shape's projection moved out by the border: exact where the inner one is, where the
// rounded support map's own run can settle on a sliver's far side and lose the border. A point
// on the inner boundary has no direction to move along and takes the support-map projection.
template <class Inner>
PointProjection RoundShape<Inner>::project_local_point(Vec2 point, bool solid) const {
    const PointProjection inner = inner_shape.project_local_point(point, false);
    const Vec2 d = point - inner.point;
    const Real len = d.norm();
    if (!(len > 0.0f) || !std::isfinite(len)) {
        VoronoiSimplex simplex;
        return local_point_projection_on_support_map(*this, simplex, point, solid);
    }
    // Outward from the inner boundary at its projection.
    const Vec2 outward = inner.is_inside ? -d / len : d / len;
    const bool inside = inner.is_inside || len <= border_radius;
    if (inside && solid) return {true, point};
    return {inside, inner.point + outward * border_radius};
}

template PointProjection RoundCuboid::project_local_point(Vec2, bool) const;
template PointProjection RoundTriangle::project_local_point(Vec2, bool) const;
template PointProjection RoundConvexPolygon::project_local_point(Vec2, bool) const;

}  // namespace vistel2d
