#pragma once

#include "vistel2d/src/query/epa.hpp"
#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/types/point_projection.hpp"

// Point projection and containment for any convex shape given by its support points, in the
// shape's local frame.

namespace vistel2d {

namespace point_support_map_detail {

// Seeds the simplex for the projection of `p` and runs GJK: the point of the shape nearest p,
// or none when p is inside (or within GJK's tolerance of the boundary).
template <class G>
std::optional<Vec2> gjk_project(const G& shape, VoronoiSimplex& simplex, Vec2 p, const Iso2& m) {
    simplex.reset_to_point(CSOPoint::from_shapes(m.inverse(), shape, ConstantOrigin{}, unit_or_x_axis(p)));
    return gjk::project_origin(m, shape, simplex);
}

}  // namespace point_support_map_detail

// The simplex is the caller's (overwritten). A hollow projection of an inside point runs EPA,
// the only path that allocates; when EPA finds nothing the point itself is the answer.
template <class G>
PointProjection local_point_projection_on_support_map(const G& shape, VoronoiSimplex& simplex, Vec2 p, bool solid) {
    const Iso2 m = Iso2::from_translation(-p);
    if (auto q = point_support_map_detail::gjk_project(shape, simplex, p, m)) return {false, *q};
    if (solid) return {true, p};
    EPA epa;
    if (auto q = epa.project_origin(m, shape, simplex)) return {true, *q};
    return {true, p};
}

// Whether the shape holds `p` (within GJK's tolerance of its boundary).
template <class G>
bool local_support_map_contains_point(const G& shape, Vec2 p) {
    VoronoiSimplex simplex;
    return !point_support_map_detail::gjk_project(shape, simplex, p, Iso2::from_translation(-p)).has_value();
}

}  // namespace vistel2d
