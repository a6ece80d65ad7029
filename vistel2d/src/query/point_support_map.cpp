#include "vistel2d/src/query/point_support_map.hpp"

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

template <class Inner>
PointProjection RoundShape<Inner>::project_local_point(Vec2 point, bool solid) const {
    VoronoiSimplex simplex;
    return local_point_projection_on_support_map(*this, simplex, point, solid);
}

template PointProjection RoundCuboid::project_local_point(Vec2, bool) const;
template PointProjection RoundTriangle::project_local_point(Vec2, bool) const;
template PointProjection RoundConvexPolygon::project_local_point(Vec2, bool) const;

}  // namespace vistel2d
