#pragma once

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/utils/result.hpp"

// Overlap tests of convex pairs; touching shapes intersect.

namespace vistel2d {

class Ball;
class Cuboid;
class HalfSpace;
class Segment;
class Shape;
class Triangle;

bool intersection_test_support_map_support_map(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2);

bool intersection_test_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2);

// A disc against any shape through the shape's solid point projection, in both orders.
bool intersection_test_ball_point_query(const Iso2& pos12, const Ball& ball1, const Shape& shape2);
bool intersection_test_point_query_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2);

// Whether the support map's deepest point lies in the half-space.
bool intersection_test_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1, const SupportMap& shape2);

// A cuboid against a triangle placed in its frame at `pos12`, by separating axes: the cuboid's
// faces, then the triangle's edges.
bool intersection_test_cuboid_triangle(const Cuboid& cuboid, const Triangle& triangle, const Iso2& pos12);

// A box against a segment or a triangle given in the box's frame, by separating axes.
bool intersection_test_aabb_segment(const Aabb& aabb, const Segment& segment);
bool intersection_test_aabb_triangle(const Aabb& aabb, const Triangle& triangle);

// Whether two shapes standing at their world poses intersect, by the default dispatcher.
Result<bool> intersection_test(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2);

}  // namespace vistel2d
