#pragma once

#include <optional>

#include "vistel2d/src/query/clip.hpp"
#include "vistel2d/src/types/ray.hpp"

namespace vistel2d {

// Ray cast against a box with the normal and side code (those of `clip_aabb_line`) of the hit.
// From inside: time 0 with a zero normal when solid, else where the ray leaves the box.
std::optional<ClippedLineEnd> ray_aabb(const Aabb& box, const Ray& ray, Real max_time_of_impact, bool solid);

}  // namespace vistel2d
