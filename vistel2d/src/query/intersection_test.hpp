#pragma once

#include "vistel2d/src/query/gjk.hpp"

// Overlap tests of convex pairs; touching shapes intersect.

namespace vistel2d {

class Ball;
class Shape;

bool intersection_test_support_map_support_map(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2);

bool intersection_test_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2);

// A disc against any shape through the shape's solid point projection, in both orders.
bool intersection_test_ball_point_query(const Iso2& pos12, const Ball& ball1, const Shape& shape2);
bool intersection_test_point_query_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2);

}  // namespace vistel2d
