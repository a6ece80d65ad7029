#pragma once

#include <optional>

#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/types/ray.hpp"

// Ray cast against any convex shape given by its support points, in the shape's local frame.

namespace vistel2d {

// How far beyond the far side a hollow cast from inside restarts, backwards.
inline constexpr Real RAY_REVERSE_CAST_MARGIN = 0.001f;

// The simplex is the caller's (overwritten). Times are in units of the ray's direction; the
// feature is always unknown. From inside: time 0 and normal −dir/|dir| when solid, else the exit.
template <class G>
std::optional<RayHit> local_ray_intersection_with_support_map_with_params(const G& shape, VoronoiSimplex& simplex,
                                                                          const Ray& ray, Real max_time_of_impact,
                                                                          bool solid) {
    // The cast seeds the simplex itself.
    auto hit = minkowski_ray_cast(Iso2::identity(), shape, ConstantOrigin{}, ray, max_time_of_impact, simplex);
    if (!hit) return std::nullopt;
    if (solid || hit->first != 0.0f) return RayHit{hit->first, hit->second, FeatureId::unknown()};

    // The origin is inside: cast backwards from just beyond the far side to find the exit.
    const Real dir_norm = ray.dir.norm();
    const Vec2 u = ray.dir / dir_norm;
    const Vec2 far = shape.local_support_point(u);
    const Real shift = (far - ray.origin).dot(u) + RAY_REVERSE_CAST_MARGIN;
    const Vec2 new_origin = ray.origin + u * shift;
    auto back = minkowski_ray_cast(Iso2::identity(), shape, ConstantOrigin{}, Ray{new_origin, -ray.dir},
                                   (shift + RAY_REVERSE_CAST_MARGIN) / dir_norm, simplex);
    if (!back) return std::nullopt;
    const Real toi = shift / dir_norm - back->first;
    if (!(toi <= max_time_of_impact)) return std::nullopt;
    return RayHit{toi, -back->second, FeatureId::unknown()};
}

}  // namespace vistel2d
