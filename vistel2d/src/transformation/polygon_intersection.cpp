/*
 * Computes the intersection of two polygons given as vertex lists, in two ways. For convex
 * polygons, one walk goes along each boundary and only one of them advances at a time, chosen by
 * orientation tests. The walks emit the crossings and the vertices of whichever boundary is
 * inside; when no crossing turns up, a containment test decides the result. For general polygons,
 * every edge pair is tested and each crossing is stored under its edge in both polygons, sorted
 * along that edge. LoopTracer then follows the boundaries from crossing to crossing, switching
 * polygon at each one, until it comes back to a crossing it has already visited. The orientation
 * tests compare twice the signed area against a tolerance rather than against zero.
 */
#include "vistel2d/src/transformation/polygon_intersection.hpp"

#include <algorithm>
#include <optional>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/geometry.hpp"
#include "vistel2d/src/base/log.hpp"
#include "vistel2d/src/utils/ordered_real.hpp"

namespace vistel2d {

namespace {

// Tag of the debug messages logged for overlap cases that are skipped.
constexpr const char* LOG_TARGET = "vistel2d::transformation::polygon_intersection";

enum class Orientation : std::uint8_t { CounterClockwise = 0, Clockwise = 1, Degenerate = 2 };

// The orientation of the triangle (a, b, c) with a tolerance on twice its signed area; NaN is
// degenerate.
Orientation orientation(Vec2 a, Vec2 b, Vec2 c, Real eps) {
    // perp is the 2D cross product, positive when c is left of a→b: a=(0,0), b=(1,0), c=(0,1)
    // gives 1, counter-clockwise; c=(2,0) gives 0, degenerate.
    const Real v = (b - a).perp(c - a);
    if (v > eps) return Orientation::CounterClockwise;
    if (v < -eps) return Orientation::Clockwise;
    return Orientation::Degenerate;
}

// A polygon of fewer than two points has no edge: it meets nothing.
bool has_edges(std::span<const Vec2> poly) { return poly.size() >= 2; }

// Walks one convex polygon counter-clockwise whatever its winding: a clockwise one backwards.
struct ConvexWalk {
    std::span<const Vec2> poly;
    bool reversed = false;
    std::size_t i = 0;
    // Counts advances since the start, or since the reset at the first crossing; the main loop's
    // bounds are on it.
    std::size_t steps = 0;

    // Not reversed, position i names the edge (i−1, i), wrapping so that i = 0 is the closing edge
    // from the last vertex.
    std::size_t n() const { return poly.size(); }
    // The current edge (a, b) ends at the walk's position.
    std::size_t a() const { return reversed ? (n() - i) % n() : (i + n() - 1) % n(); }
    // Reversed, the edge runs backwards through the indices: for n = 4, i = 0 gives the edge 0→3
    // and i = 1 gives 3→2.
    std::size_t b() const { return reversed ? n() - i - 1 : i; }
    // i wraps but steps keeps growing, so steps / n counts laps.
    void advance() {
        i = (i + 1) % n();
        steps += 1;
    }
};

// Judges the winding by the first three vertices only; with fewer than three, or a straight first
// corner, the polygon is walked forwards.
bool is_clockwise(std::span<const Vec2> poly, Real eps) {
    return poly.size() > 2 && orientation(poly[0], poly[1], poly[2], eps) == Orientation::Clockwise;
}

// Whether every point of `points` lies on one side of every edge of `poly` (or on it). The side
// found first is kept across edges.
bool contains_all(std::span<const Vec2> poly, std::span<const Vec2> points, Real eps) {
    // Degenerate means no side has been chosen yet. A test on an edge's line leaves the side open,
    // so points on an edge's line never fail the check.
    Orientation orient = Orientation::Degenerate;
    for (std::size_t a = 0; a < poly.size(); ++a) {
        // Each edge runs from the previous vertex to poly[a], and the one for a = 0 closes the
        // polygon.
        const Vec2 start = poly[(a + poly.size() - 1) % poly.size()];
        for (Vec2 p : points) {
            const Orientation o = orientation(start, poly[a], p, eps);
            if (orient == Orientation::Degenerate) {
                orient = o;
            } else if (o != Orientation::Degenerate && o != orient) {
                return false;
            }
        }
    }
    return true;
}

// Appending a clockwise polygon backwards gives it the walk's counter-clockwise order.
void append_all(std::span<const Vec2> poly, bool reversed, std::vector<Vec2>& out) {
    if (reversed) {
        out.insert(out.end(), poly.rbegin(), poly.rend());
    } else {
        out.insert(out.end(), poly.begin(), poly.end());
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, PolygonsIntersectionError) {
    return os << "Infinite loop detected; input polygons are ill-formed.";
}

void convex_polygons_intersection_points(std::span<const Vec2> poly1, std::span<const Vec2> poly2,
                                         std::vector<Vec2>& out) {
    convex_polygons_intersection_points_with_tolerances(poly1, poly2, IntersectionTolerances{}, out);
}

void convex_polygons_intersection_points_with_tolerances(std::span<const Vec2> poly1, std::span<const Vec2> poly2,
                                                         IntersectionTolerances tolerances, std::vector<Vec2>& out) {
    // The containment test below would find an edgeless polygon inside anything.
    if (!has_edges(poly1) || !has_edges(poly2)) return;
    const Real eps = tolerances.collinearity_eps;
    constexpr Orientation CCW = Orientation::CounterClockwise;
    constexpr Orientation CW = Orientation::Clockwise;
    constexpr Orientation DEGENERATE = Orientation::Degenerate;

    // Both walks start at position 0, whose edge joins vertex 0 and the last vertex.
    ConvexWalk w1{poly1, is_clockwise(poly1, eps)};
    ConvexWalk w2{poly2, is_clockwise(poly2, eps)};
    const std::size_t n1 = poly1.size();
    const std::size_t n2 = poly2.size();
    // Holds which boundary is inside after the latest crossing; while it is Unknown, only
    // crossings are emitted and no vertex.
    InsideFlag flag = InsideFlag::Unknown;
    bool first_found = false;
    // Crossings are located on polygon 1's current edge and read from its vertices.
    const auto on_poly1 = [&](const SegmentPointLocation& loc) {
        return PolylinePointLocation::from_segment_point_location(w1.a(), w1.b(), loc).to_point(poly1);
    };

    // Runs until both walks have made a full lap since the start or since the first crossing, and
    // stops anyway once either walk has made two laps.
    do {
        const std::size_t a1 = w1.a(), b1 = w1.b();
        const std::size_t a2 = w2.a(), b2 = w2.b();
        const Vec2 dir1 = poly1[b1] - poly1[a1];
        const Vec2 dir2 = poly2[b2] - poly2[a2];
        // Tells whether edge 2 turns left (CCW) or right of edge 1's direction, or is parallel to
        // it.
        const Orientation cross = orientation(Vec2::zeros(), dir1, dir2, eps);
        // Is b1 left of edge 2, is b2 left of edge 1.
        const Orientation o2 = orientation(poly2[a2], poly2[b2], poly1[b1], eps);
        const Orientation o1 = orientation(poly1[a1], poly1[b1], poly2[b2], eps);

        if (const auto inter = segments_intersection2d(poly1[a1], poly1[b1], poly2[a2], poly2[b2], eps)) {
            if (inter->is_point()) {
                // A crossing where b1 or b2 lies on the other edge's line is neither emitted nor
                // used to set the flag.
                if (o1 != DEGENERATE && o2 != DEGENERATE) {
                    out.push_back(on_poly1(inter->loc1()));
                    // Both walks start over from the first crossing.
                    if (flag == InsideFlag::Unknown && !first_found) {
                        w1.steps = 0;
                        w2.steps = 0;
                        first_found = true;
                    }
                    // b1 left of edge 2 means polygon 1's boundary goes on inside polygon 2;
                    // otherwise b2 left of edge 1 means the reverse; otherwise the flag stays as
                    // it was.
                    if (o2 == CCW) {
                        flag = InsideFlag::Poly1Inside;
                    } else if (o1 == CCW) {
                        flag = InsideFlag::Poly2Inside;
                    }
                }
            } else if (dir1.dot(dir2) < 0.0f) {
                // Edges on one line running against each other: the polygons only touch there.
                out.push_back(on_poly1(inter->first_loc1));
                out.push_back(on_poly1(inter->second_loc1));
                // The walk ends with just the shared segment's two ends in out.
                return;
            }
        }

        // cross Degenerate means the edges are parallel within eps.
        if (cross == DEGENERATE && o1 == CW && o2 == CW) {
            // Parallel edges facing away from each other: the polygons are apart.
            return;
        } else if (cross == DEGENERATE && o1 == DEGENERATE && o2 == DEGENERATE) {
            // With both edges on one line, polygon 2 advances only when polygon 1 is known to be
            // inside; otherwise polygon 1 advances.
            if (flag == InsideFlag::Poly1Inside) {
                w2.advance();
            } else {
                w1.advance();
            }
        } else if (cross == CCW) {
            if (o1 == CCW) {
                if (flag == InsideFlag::Poly1Inside) out.push_back(poly1[b1]);
                w1.advance();
            } else {
                if (flag == InsideFlag::Poly2Inside) out.push_back(poly2[b2]);
                w2.advance();
            }
        } else if (o2 == CCW) {
            if (flag == InsideFlag::Poly2Inside) out.push_back(poly2[b2]);
            w2.advance();
        } else {
            if (flag == InsideFlag::Poly1Inside) out.push_back(poly1[b1]);
            w1.advance();
        }
    } while ((w1.steps < n1 || w2.steps < n2) && w1.steps < 2 * n1 && w2.steps < 2 * n2);

    // Crossings were found, so out already holds the walked boundary.
    if (first_found) return;
    // No crossing: one polygon holds the other or they are apart.
    if (contains_all(poly1, poly2, eps)) append_all(poly2, w2.reversed, out);
    if (contains_all(poly2, poly1, eps)) append_all(poly1, w1.reversed, out);
}

SortedEdgeIntersections compute_sorted_edge_intersections(std::span<const Vec2> poly1, std::span<const Vec2> poly2,
                                                          Real eps) {
    SortedEdgeIntersections result;
    const std::size_t n1 = poly1.size();
    const std::size_t n2 = poly2.size();
    // Tests all n1·n2 edge pairs; ids follow the pair order, polygon 1's edge first.
    for (std::size_t i1 = 0; i1 < n1; ++i1) {
        const std::size_t j1 = (i1 + 1) % n1;
        for (std::size_t i2 = 0; i2 < n2; ++i2) {
            const std::size_t j2 = (i2 + 1) % n2;
            const auto inter = segments_intersection2d(poly1[i1], poly1[j1], poly2[i2], poly2[j2], eps);
            if (!inter) continue;
            if (inter->is_overlap()) {
                log(LogLevel::Debug, LOG_TARGET, "Collinear segment-segment intersections not properly handled yet.");
                continue;
            }
            // Stored under its edge in each polygon with one id, so the tracer can match the two
            // copies.
            const IntersectionPoint point{
                {PolylinePointLocation::from_segment_point_location(i1, j1, inter->loc1()),
                 PolylinePointLocation::from_segment_point_location(i2, j2, inter->loc2())},
                result.count,
                {i1, i2}};
            result.first[i1].push_back(point);
            result.second[i2].push_back(point);
            result.count += 1;
        }
    }

    // Sorts by position from 0 at the edge's first vertex; a crossing on the edge's end vertex
    // sorts at 1, and stable_sort keeps ties in the order they were found.
    const auto sort_along_edges = [](EdgeIntersections& map, std::size_t which, std::size_t n) {
        for (auto& [edge, list] : map) {
            const std::array<std::size_t, 2> ends{edge, (edge + 1) % n};
            std::stable_sort(list.begin(), list.end(), [&](const IntersectionPoint& x, const IntersectionPoint& y) {
                return OrderedReal{x.locs[which].centered_bcoords(ends)} <
                       OrderedReal{y.locs[which].centered_bcoords(ends)};
            });
        }
    };
    sort_along_edges(result.first, 0, n1);
    sort_along_edges(result.second, 1, n2);
    return result;
}

namespace {

// The boundary tracing of the general intersection over the two polygons' sorted crossings.
class LoopTracer {
public:
    LoopTracer(std::span<const Vec2> poly1, std::span<const Vec2> poly2, const SortedEdgeIntersections& crossings)
        : polys_{poly1, poly2}, maps_{&crossings.first, &crossings.second}, visited_(crossings.count, false) {}

    bool visited(const IntersectionPoint& x) const { return visited_[x.id]; }

    // Traces the loop through crossing x, appending its points to `loop`. False when it does not
    // close within N1·N2 + 1 steps.
    bool trace(const IntersectionPoint& x, std::vector<Vec2>& loop) {
        const std::size_t n1 = polys_[0].size();
        const std::size_t n2 = polys_[1].size();
        // w is the polygon being followed, e its current edge, and s the id of the crossing last
        // reached.
        std::size_t w = first_followed(x);
        std::size_t e = x.edges[w];
        std::size_t s = x.id;
        // True when this step is at crossing s on edge e; false when it is at the first vertex of
        // edge e.
        bool at_crossing = true;
        for (std::size_t k = 1;; ++k) {
            if (at_crossing) {
                // The crossing was reached through this edge, so it is in the edge's list.
                const auto found = maps_[w]->find(e);
                if (found == maps_[w]->end()) fatal("internal error: entered unreachable code");
                const std::vector<IntersectionPoint>& list = found->second;
                const auto pos = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == s; });
                if (pos == list.end()) fatal("internal error: entered unreachable code");
                // Coming back to a visited crossing closes the loop.
                if (visited_[s]) break;
                // A crossing's point is always read on polygon 1.
                loop.push_back(pos->locs[0].to_point(polys_[0]));
                visited_[s] = true;
                // A further crossing on this edge: move to it and continue on the other polygon
                // from there; it is pushed on the next step.
                if (pos + 1 != list.end()) {
                    switch_at(*(pos + 1), w, e, s);
                } else {
                    // No more crossings on this edge, so the walk goes on to the polygon's next
                    // vertex.
                    e = (e + 1) % polys_[w].size();
                    at_crossing = false;
                }
            } else {
                // Pushes the start vertex of edge e, then switches polygon at the edge's first
                // crossing if it has one.
                loop.push_back(polys_[w][e]);
                const auto found = maps_[w]->find(e);
                if (found != maps_[w]->end() && !found->second.empty()) {
                    switch_at(found->second.front(), w, e, s);
                    at_crossing = true;
                } else {
                    e = (e + 1) % polys_[w].size();
                }
            }
            // After more than N1·N2 steps the caller is told the loop did not close.
            if (k > n1 * n2) return false;
        }
        return true;
    }

private:
    // Follows first the polygon whose edge runs into the other polygon after the crossing.
    std::size_t first_followed(const IntersectionPoint& x) const {
        // The same default tolerance that polygons_intersection_points finds crossings with.
        constexpr Real eps = IntersectionTolerances{}.collinearity_eps;
        const std::size_t n1 = polys_[0].size();
        const std::size_t n2 = polys_[1].size();
        const Vec2 a1 = polys_[0][x.edges[0]];
        const Vec2 b1 = polys_[0][(x.edges[0] + 1) % n1];
        const Vec2 a2 = polys_[1][x.edges[1]];
        const Vec2 b2 = polys_[1][(x.edges[1] + 1) % n2];
        // Edge 2 starting on the right of edge 1 runs into polygon 1.
        const Orientation start2 = orientation(a1, b1, a2, eps);
        // Example: with edge 1 from (0,0) to (2,0) and edge 2 from (1,−1) to (1,1), a2 is right of
        // edge 1, so polygon 2 is followed.
        if (start2 != Orientation::Degenerate) return start2 == Orientation::Clockwise ? 1 : 0;
        // When a2 lies on edge 1's line, the end b2 decides, with the test reversed.
        const Orientation end2 = orientation(a1, b1, b2, eps);
        if (end2 != Orientation::Degenerate) return end2 == Orientation::CounterClockwise ? 1 : 0;
        log(LogLevel::Debug, LOG_TARGET, "Unhandled edge-edge overlap case.");
        return 0;
    }

    // Continues on the other polygon from crossing t.
    static void switch_at(const IntersectionPoint& t, std::size_t& w, std::size_t& e, std::size_t& s) {
        // w flips between 0 and 1, and e becomes t's edge on the new polygon.
        w = 1 - w;
        e = t.edges[w];
        s = t.id;
    }

    std::array<std::span<const Vec2>, 2> polys_;
    std::array<const EdgeIntersections*, 2> maps_;
    // One flag per crossing id, shared by every loop this tracer traces, so each crossing is
    // pushed into at most one loop.
    std::vector<bool> visited_;
};

}  // namespace

PolygonsIntersection polygons_intersection_points(std::span<const Vec2> poly1, std::span<const Vec2> poly2) {
    std::vector<std::vector<Vec2>> result;
    if (!has_edges(poly1) || !has_edges(poly2)) return result;

    const SortedEdgeIntersections crossings =
        compute_sorted_edge_intersections(poly1, poly2, IntersectionTolerances{}.collinearity_eps);
    // Both maps are filled together, so checking one of them is enough. Then only poly1's first
    // vertex is tested inside poly2, and after it poly2's first vertex inside poly1; a hit returns
    // that polygon whole.
    if (crossings.first.empty()) {
        if (point_in_poly2d(poly1[0], poly2)) {
            result.emplace_back(poly1.begin(), poly1.end());
        } else if (point_in_poly2d(poly2[0], poly1)) {
            result.emplace_back(poly2.begin(), poly2.end());
        }
        return result;
    }

    // Edges in increasing order, so the loops come out in the same order on every platform.
    std::vector<const EdgeIntersections::value_type*> edges;
    edges.reserve(crossings.first.size());
    for (const auto& entry : crossings.first) edges.push_back(&entry);
    std::sort(edges.begin(), edges.end(), [](const auto* x, const auto* y) { return x->first < y->first; });

    LoopTracer tracer(poly1, poly2, crossings);
    // Each crossing not yet visited starts a new loop; crossings passed by an earlier loop are
    // skipped.
    for (const auto* edge : edges) {
        for (const IntersectionPoint& x : edge->second) {
            if (tracer.visited(x)) continue;
            std::vector<Vec2> loop;
            // One failed trace discards every loop found before it.
            if (!tracer.trace(x, loop)) return PolygonsIntersectionError::InfiniteLoop;
            if (!loop.empty()) result.push_back(std::move(loop));
        }
    }
    return result;
}

}  // namespace vistel2d
