/*
 * Converts a point's location on a segment into one on a polyline, turns a location back into its
 * point, and measures how far along an edge a location lies so crossings can be sorted.
 */
#include "vistel2d/src/transformation/polyline_point_location.hpp"

#include <sstream>

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

PolylinePointLocation PolylinePointLocation::from_segment_point_location(std::size_t a, std::size_t b,
                                                                         const SegmentPointLocation& loc) {
    // bcoords carry over unchanged, so a and b must be the segment's ends in the segment's order.
    if (loc.is_on_edge()) return on_edge(a, b, loc.bcoords);
    if (loc.vertex == 0) return on_vertex(a);
    if (loc.vertex == 1) return on_vertex(b);
    fatal("internal error: entered unreachable code");
}

Vec2 PolylinePointLocation::to_point(std::span<const Vec2> pts) const {
    // Example: on edge (2, 3) with bcoords [0.75, 0.25], the point lies a quarter of the way from
    // pts[2] to pts[3].
    if (is_on_vertex()) return checked_at(pts, i);
    return checked_at(pts, i) * bcoords[0] + checked_at(pts, j) * bcoords[1];
}

Real PolylinePointLocation::centered_bcoords(std::array<std::size_t, 2> edge) const {
    // Any vertex other than edge[0] gives 1, even one that is not edge[1].
    if (is_on_vertex()) return i == edge[0] ? 0.0f : 1.0f;
    if (i != edge[0] || j != edge[1]) {
        std::ostringstream l;
        std::ostringstream r;
        l << "[" << i << ", " << j << "]";
        r << "[" << edge[0] << ", " << edge[1] << "]";
        fatal_assert_eq_text(l.str(), r.str());
    }
    // The weight of the edge's second vertex grows from 0 at i to 1 at j.
    return bcoords[1];
}

std::ostream& operator<<(std::ostream& os, const PolylinePointLocation& l) {
    if (l.is_on_vertex()) return os << "OnVertex(" << l.i << ")";
    return os << "OnEdge(" << l.i << ", " << l.j << ", [" << l.bcoords[0] << ", " << l.bcoords[1] << "])";
}

}  // namespace vistel2d
