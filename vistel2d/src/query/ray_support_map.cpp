#include "vistel2d/src/query/ray_support_map.hpp"

#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/round_shape.hpp"

// The shapes whose ray cast is the support-map cast. Their classes are declared with the shapes;
// the casts live here, beside GJK, since the shape folder sits below the queries.

namespace vistel2d {

std::optional<RayHit> Capsule::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                             bool solid) const {
    VoronoiSimplex simplex;
    return local_ray_intersection_with_support_map_with_params(*this, simplex, ray, max_time_of_impact, solid);
}

std::optional<RayHit> ConvexPolygon::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                                   bool solid) const {
    VoronoiSimplex simplex;
    return local_ray_intersection_with_support_map_with_params(*this, simplex, ray, max_time_of_impact, solid);
}

template <class Inner>
std::optional<RayHit> RoundShape<Inner>::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                                        bool solid) const {
    VoronoiSimplex simplex;
    return local_ray_intersection_with_support_map_with_params(*this, simplex, ray, max_time_of_impact, solid);
}

template std::optional<RayHit> RoundCuboid::cast_local_ray_and_get_normal(const Ray&, Real, bool) const;
template std::optional<RayHit> RoundTriangle::cast_local_ray_and_get_normal(const Ray&, Real, bool) const;
template std::optional<RayHit> RoundConvexPolygon::cast_local_ray_and_get_normal(const Ray&, Real, bool) const;

}  // namespace vistel2d
