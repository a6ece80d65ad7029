#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/transformation/polyline_point_location.hpp"
#include "vistel2d/src/utils/hash.hpp"

namespace vistel2d {

// One crossing of edge `edges[0]` of polygon 1 with edge `edges[1]` of polygon 2, located on both.
struct IntersectionPoint {
    std::array<PolylinePointLocation, 2> locs{};
    // Sequence number in the order the crossings were found.
    std::size_t id = 0;
    // The first vertex index of the crossing edge of each polygon.
    std::array<std::size_t, 2> edges{};

    bool operator==(const IntersectionPoint&) const = default;
};

struct IntersectionTolerances {
    // Tolerance of every orientation test and of the segment intersections.
    Real collinearity_eps = 1.1920929e-5f;
};

// The state of the convex walk: which boundary currently runs inside the other polygon.
enum class InsideFlag : std::uint8_t { Poly1Inside = 0, Poly2Inside = 1, Unknown = 2 };

enum class PolygonsIntersectionError : std::uint8_t { InfiniteLoop = 0 };

std::ostream& operator<<(std::ostream& os, PolygonsIntersectionError e);

// Appends the vertices of the intersection of two convex polygons (either winding) to `out`, which
// is not cleared. A polygon of fewer than two points meets nothing.
void convex_polygons_intersection_points(std::span<const Vec2> poly1, std::span<const Vec2> poly2,
                                         std::vector<Vec2>& out);
void convex_polygons_intersection_points_with_tolerances(std::span<const Vec2> poly1, std::span<const Vec2> poly2,
                                                         IntersectionTolerances tolerances, std::vector<Vec2>& out);

// The crossings of each edge (keyed by its first vertex index), sorted along the edge.
using EdgeIntersections = std::unordered_map<std::size_t, std::vector<IntersectionPoint>, IntHasher>;

struct SortedEdgeIntersections {
    // Keyed by the edges of polygon 1.
    EdgeIntersections first;
    // Keyed by the edges of polygon 2.
    EdgeIntersections second;
    std::size_t count = 0;
};

// Every crossing of an edge of poly1 with an edge of poly2. Collinear overlaps are not recorded.
SortedEdgeIntersections compute_sorted_edge_intersections(std::span<const Vec2> poly1, std::span<const Vec2> poly2,
                                                          Real eps);

using PolygonsIntersection = std::variant<std::vector<std::vector<Vec2>>, PolygonsIntersectionError>;

// The closed loops of the intersection of two simple polygons, convex or not. A polygon of fewer
// than two points meets nothing. `InfiniteLoop` when the boundary tracing does not close, which
// only ill-formed (self-intersecting) input causes.
PolygonsIntersection polygons_intersection_points(std::span<const Vec2> poly1, std::span<const Vec2> poly2);

}  // namespace vistel2d
