#pragma once

#include <utility>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/types/point_projection.hpp"
#include "vistel2d/src/types/triangle_point_location.hpp"

namespace vistel2d {

// Projection of `p` on the triangle (a, b, c) by Voronoi regions. Inside a solid triangle the
// point is its own projection; inside a hollow one it goes to the nearest edge.
std::pair<PointProjection, TrianglePointLocation> project_point_on_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p,
                                                                            bool solid);

}  // namespace vistel2d
