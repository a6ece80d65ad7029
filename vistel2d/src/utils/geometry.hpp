#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <utility>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/mat2.hpp"
#include "vistel2d/src/types/segment_point_location.hpp"

namespace vistel2d {

// Mean of the points. Fatal on an empty list.
Vec2 center(std::span<const Vec2> points);
// Covariance of the points about their mean. Fatal on an empty list.
Mat2 cov(std::span<const Vec2> points);
// Mean and covariance together.
std::pair<Vec2, Mat2> center_cov(std::span<const Vec2> points);
// Oriented bounding box of the points: its pose and half extents. The axes are the covariance's
// eigenvectors. Fatal on an empty list.
std::pair<Iso2, Vec2> obb(std::span<const Vec2> points);

// Turning direction of the corner p1 → p2 → p3, from the sign of (p1 − p2) × (p3 − p2).
enum class CornerDirection : std::uint8_t { CounterClockwise = 0, Clockwise = 1, None = 2 };

// Fatal when the cross product is NaN.
CornerDirection corner_direction(Vec2 p1, Vec2 p2, Vec2 p3);

// Whether p lies in the triangle (a, b, c), its border included, whatever the triangle's winding.
// None when p and the three corners all lie on one line.
std::optional<bool> is_point_in_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c);

// Crossing-number test against the closed polygon; false for an empty polygon.
bool point_in_poly2d(Vec2 p, std::span<const Vec2> polygon);
// Side test against every edge of a convex polygon of either winding; a point on an edge is inside.
bool point_in_convex_poly2d(Vec2 p, std::span<const Vec2> polygon);

// Where two segments (a, b) and (c, d) meet: one point, or the two ends of a collinear overlap.
// The locations ending in 1 are on (a, b), those ending in 2 on (c, d). A single point is stored
// in the first pair.
struct SegmentsIntersection {
    enum class Kind : std::uint8_t { Point = 0, Overlap = 1 };

    Kind kind = Kind::Point;
    SegmentPointLocation first_loc1{};
    SegmentPointLocation first_loc2{};
    SegmentPointLocation second_loc1{};
    SegmentPointLocation second_loc2{};

    static constexpr SegmentsIntersection point(SegmentPointLocation loc1, SegmentPointLocation loc2) {
        return {Kind::Point, loc1, loc2, {}, {}};
    }
    static constexpr SegmentsIntersection overlap(SegmentPointLocation first_loc1, SegmentPointLocation first_loc2,
                                                  SegmentPointLocation second_loc1,
                                                  SegmentPointLocation second_loc2) {
        return {Kind::Overlap, first_loc1, first_loc2, second_loc1, second_loc2};
    }

    constexpr bool is_point() const { return kind == Kind::Point; }
    constexpr bool is_overlap() const { return kind == Kind::Overlap; }
    constexpr const SegmentPointLocation& loc1() const { return first_loc1; }
    constexpr const SegmentPointLocation& loc2() const { return first_loc2; }

    constexpr bool operator==(const SegmentsIntersection& o) const {
        if (kind != o.kind || !(first_loc1 == o.first_loc1) || !(first_loc2 == o.first_loc2)) return false;
        return kind == Kind::Point || (second_loc1 == o.second_loc1 && second_loc2 == o.second_loc2);
    }
};

std::ostream& operator<<(std::ostream& os, const SegmentsIntersection& i);

// The intersection of the segments (a, b) and (c, d). `epsilon` is relative: the segments count as
// parallel when the sine of their angle is below it, and as lying on one line when the shorter
// one's start is within epsilon times the longer one's length of the longer one's line.
std::optional<SegmentsIntersection> segments_intersection2d(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Real epsilon);

}  // namespace vistel2d
