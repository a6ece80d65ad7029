/*
 * Tests the convex and general polygon intersection routines, the sorted edge-crossing computation
 * they rely on, and the location type that places a crossing on a polyline. Small helpers wrap
 * each routine so it returns a ring or a list of loops, turning an error result into a test
 * failure, and compare loops up to their starting point. Worked cases pin exact outputs. A seeded
 * random trial checks both routines against an independent clipping from the test support header.
 * The logging test installs a process-wide sink and level that write into a file-level vector, so
 * it must switch both off again afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "vistel2d/src/transformation/convex_hull2.hpp"
#include "vistel2d/src/transformation/polygon_intersection.hpp"
#include "vistel2d/src/base/log.hpp"
#include "vistel2d/tests/transformation_test_support.hpp"

using namespace vistel2d;
using vistel2d::testing::clip_reference;
using vistel2d::testing::distance_to_boundary;
using vistel2d::testing::reference_area;
using vistel2d::testing::signed_area;

namespace {

using Ring = std::vector<Vec2>;
using Loops = std::vector<Ring>;

// Counter-clockwise corners starting at (x0, y0); for example, square(1, 1, 2) gives (1,1), (3,1),
// (3,3), (1,3).
Ring square(Real x0, Real y0, Real side) { return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}; }

// Takes the ring by value, so the caller's ring keeps its winding and only the copy is reversed.
Ring reversed(Ring r) {
    std::reverse(r.begin(), r.end());
    return r;
}

// Starts from an empty vector, so the result holds only the points the walk appended.
Ring convex(const Ring& poly1, const Ring& poly2) {
    Ring out;
    convex_polygons_intersection_points(poly1, poly2, out);
    return out;
}

// An error result records a non-fatal failure and yields no loops, so the test keeps running but
// is marked failed.
Loops general(const Ring& poly1, const Ring& poly2) {
    PolygonsIntersection r = polygons_intersection_points(poly1, poly2);
    if (const auto* e = std::get_if<PolygonsIntersectionError>(&r)) {
        ADD_FAILURE() << "unexpected error: " << *e;
        return {};
    }
    return std::get<Loops>(r);
}

// The same ring up to its starting point, each coordinate within `tolerance`.
bool same_cycle(const Ring& got, const Ring& expected, Real tolerance = 0.0f) {
    // Different lengths can never match, and this check also keeps the modulo below from running
    // on a mismatched pair.
    if (got.size() != expected.size()) return false;
    const auto near = [&](Vec2 p, Vec2 q) { return std::fabs(p.x - q.x) <= tolerance && std::fabs(p.y - q.y) <= tolerance; };
    // Tries every rotation of `got` against `expected` read from its start; a reversed order is
    // never accepted, so winding matters.
    for (std::size_t start = 0; start < got.size(); ++start) {
        bool all = true;
        for (std::size_t k = 0; k < got.size() && all; ++k) all = near(got[(start + k) % got.size()], expected[k]);
        if (all) return true;
    }
    // Reached only when no rotation matched, or when both rings are empty, because the loop above
    // then never runs.
    return got.empty();
}

// Nine significant digits make small float differences visible in failure messages.
std::string text(const Ring& r) {
    std::ostringstream os;
    os.precision(9);
    for (Vec2 p : r) os << p << " ";
    return os.str();
}

}  // namespace

TEST(ConvexPolygonsIntersection, WorkedExamples) {
    struct Case {
        const char* name;
        Ring poly1;
        Ring poly2;
        Ring expected;
    };
    const std::vector<Case> cases = {
        {"overlapping squares", square(0, 0, 2), square(1, 1, 2), {{2, 1}, {2, 2}, {1, 2}, {1, 1}}},
        {"inner square", square(0, 0, 4), square(1, 1, 1), square(1, 1, 1)},
        {"outer square second", square(1, 1, 1), square(0, 0, 4), square(1, 1, 1)},
        {"disjoint", square(0, 0, 1), square(3, 0, 1), {}},
        // The bottom edges lie on one line and run the same way: no point for that pair.
        {"collinear edges", square(0, 0, 2), {{1, 0}, {3, 0}, {3, 1}, {1, 1}}, {{2, 0}, {2, 1}, {1, 1}, {1, 0}}},
        // Touching along edges that run against each other: the walk stops at their common piece,
        // after the crossing at its lower end.
        {"touching", square(0, 0, 1), {{2, 0}, {2, 1}, {1, 1}, {1, 0}}, {{1, 0}, {1, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second call only builds the failure message; the output is compared exactly,
        // including its starting point.
        EXPECT_EQ(convex(c.poly1, c.poly2), c.expected) << text(convex(c.poly1, c.poly2));
    }
}

TEST(ConvexPolygonsIntersection, WindingDoesNotChangeTheRegionAndOutIsAppendedTo) {
    const Ring a = square(0, 0, 2);
    // A diamond centred on (1,1) cuts a 0.5-by-0.5 triangle off each corner of the 2-by-2 square:
    // 4 − 4 × 0.125 = 3.5.
    const Ring b = {{1, -0.5f}, {2.5f, 1}, {1, 2.5f}, {-0.5f, 1}};
    Ring ccw = convex(a, b);
    Ring cw = convex(reversed(a), b);
    Ring both_cw = convex(reversed(a), reversed(b));
    ASSERT_FALSE(ccw.empty());
    EXPECT_NEAR(signed_area(ccw), 3.5, 1e-5);
    // Reversing a winding may change both the order and the starting point, so the outputs are
    // compared as sorted point sets.
    for (Ring* r : {&ccw, &cw, &both_cw}) std::sort(r->begin(), r->end(), [](Vec2 p, Vec2 q) {
            return p.x < q.x || (p.x == q.x && p.y < q.y);
        });
    EXPECT_EQ(cw, ccw);
    EXPECT_EQ(both_cw, ccw);

    // The sentinel must survive: the four corners of the inner square are appended after it,
    // giving 5 points.
    Ring out = {{9, 9}};
    convex_polygons_intersection_points(square(0, 0, 4), square(1, 1, 1), out);
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], Vec2(9, 9));
}

TEST(PolygonsIntersection, WorkedExamples) {
    struct Case {
        const char* name;
        Ring poly1;
        Ring poly2;
        Loops expected;
        // Crossings at thirds of an edge are not exact.
        Real tolerance = 0.0f;
    };
    // An L-shaped, counter-clockwise hexagon with a reflex corner at (1,1).
    const Ring l_hexagon = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    const std::vector<Case> cases = {
        {"overlapping squares", square(0, 0, 2), square(1, 1, 2), {{{2, 1}, {2, 2}, {1, 2}, {1, 1}}}},
        {"inner square", square(0, 0, 4), square(1, 1, 1), {square(1, 1, 1)}},
        {"outer square second", square(1, 1, 1), square(0, 0, 4), {square(1, 1, 1)}},
        {"disjoint", square(0, 0, 1), square(3, 0, 1), {}},
        {"L and square",
         l_hexagon,
         {{0.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 2.5f}, {0.5f, 2.5f}},
         {{{2.5f, 1}, {1, 1}, {1, 2.5f}, {0.5f, 2.5f}, {0.5f, 0.5f}, {2.5f, 0.5f}}}},
        // A comb's teeth crossing one bar: one loop per tooth, in the order of the comb's edges.
        {"three loops",
         {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}},
         {{-1, 2}, {6, 2}, {6, 2.5f}, {-1, 2.5f}},
         {{{5, 2}, {5, 2.5f}, {4, 2.5f}, {4, 2}},
          {{3, 2}, {3, 2.5f}, {2, 2.5f}, {2, 2}},
          {{1, 2}, {1, 2.5f}, {0, 2.5f}, {0, 2}}},
         1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loops got = general(c.poly1, c.poly2);
        // Asserted rather than expected, so the loop below never indexes past either list.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_TRUE(same_cycle(got[k], c.expected[k], c.tolerance)) << "loop " << k << ": " << text(got[k]);
            // Every loop must come out counter-clockwise, whatever the expected ring's winding.
            EXPECT_GT(signed_area(got[k]), 0.0);
        }
    }
}

// Empty and single-point polygons have no edge: they meet nothing, whatever the other polygon.
TEST(PolygonsIntersection, EdgelessPolygonsMeetNothing) {
    const Ring big = square(-5, -5, 10);
    // An empty ring and a single point; neither has an edge.
    const std::vector<Ring> edgeless = {{}, {{0, 0}}};
    for (const Ring& e : edgeless) {
        SCOPED_TRACE(::testing::Message() << e.size() << " points");
        EXPECT_TRUE(convex(e, big).empty());
        EXPECT_TRUE(convex(big, e).empty());
        EXPECT_TRUE(convex(e, e).empty());
        EXPECT_TRUE(general(e, big).empty());
        EXPECT_TRUE(general(big, e).empty());
        EXPECT_TRUE(general(e, e).empty());
    }
}

TEST(PolygonsIntersection, UnclosedTracingIsAnInfiniteLoopError) {
    // Two clockwise triangles: the tracing follows the outer boundaries and never comes back to a
    // visited crossing.
    const Ring t1 = {{4, 3}, {2, 1}, {3, 4}};
    const Ring t2 = {{4.5f, 1.5f}, {0.5f, 1.5f}, {1.5f, 2.5f}};
    // Both triangles are clockwise, which drives the tracing off the closed path.
    const PolygonsIntersection r = polygons_intersection_points(t1, t2);
    ASSERT_TRUE(std::holds_alternative<PolygonsIntersectionError>(r));
    EXPECT_EQ(std::get<PolygonsIntersectionError>(r), PolygonsIntersectionError::InfiniteLoop);
    std::ostringstream os;
    os << std::get<PolygonsIntersectionError>(r);
    // The error's stream output is part of the tested behaviour.
    EXPECT_EQ(os.str(), "Infinite loop detected; input polygons are ill-formed.");
}

namespace {

// Shared with the sink below and cleared by the test before each use.
std::vector<std::string> logged;

void keep_log(LogLevel level, std::string_view target, std::string_view message) {
    // Keeps only debug-level messages, as "target: message".
    if (level == LogLevel::Debug) logged.push_back(std::string(target) + ": " + std::string(message));
}

}  // namespace

TEST(EdgeIntersections, SortedAlongEachEdgeWithIdsInFoundOrder) {
    // A zigzag crossing a horizontal bar: the bar's top edge (2) is crossed from right to left in the
    // order the zigzag's edges are walked, so sorting reverses the found order.
    const Ring bar = {{0, 1}, {10, 1}, {10, 2}, {0, 2}};
    // Each of the four slanted zigzag edges crosses both y = 1 and y = 2, giving 8 crossings; the
    // bar's vertical edges 1 and 3 are never crossed.
    const Ring zigzag = {{9, 0}, {8, 3}, {7, 0}, {6, 3}, {5, 0}, {5, -1}, {9, -1}};
    const SortedEdgeIntersections x = compute_sorted_edge_intersections(bar, zigzag, 1.1920929e-5f);
    EXPECT_EQ(x.count, 8u);
    // Keys of `first` are edges of the first polygon (the bar), so only edges 0 and 2 appear.
    ASSERT_EQ(x.first.count(0), 1u);
    ASSERT_EQ(x.first.count(2), 1u);
    EXPECT_EQ(x.first.size(), 2u);
    for (std::size_t edge : {0u, 2u}) {
        const auto& list = x.first.at(edge);
        ASSERT_EQ(list.size(), 4u);
        Real last = -1.0f;
        for (const IntersectionPoint& p : list) {
            EXPECT_EQ(p.edges[0], edge);
            // The centred coordinate runs from 0 at the edge's first vertex to 1 at its second, so
            // it must increase along each list.
            const Real t = p.locs[0].centered_bcoords({edge, (edge + 1) % 4});
            EXPECT_GT(t, last);
            last = t;
        }
    }
    // The bottom edge runs left to right: sorted by increasing x; the top one right to left.
    EXPECT_EQ(x.first.at(0)[0].locs[0].to_point(bar).x, 5.0f + 1.0f / 3.0f);
    // Edge 2 runs from (10,2) to (0,2), so the largest crossing comes first: 9 − 2/3 = 8 + 1/3.
    EXPECT_EQ(x.first.at(2)[0].locs[0].to_point(bar).x, 8.0f + 1.0f / 3.0f);
    // Each crossing sits in both maps.
    std::size_t second = 0;
    // `second` is keyed by the zigzag's edges and holds the same 8 crossings.
    for (const auto& [edge, list] : x.second) {
        for (const IntersectionPoint& p : list) {
            EXPECT_EQ(p.edges[1], edge);
            EXPECT_LT(p.id, x.count);
            ++second;
        }
    }
    EXPECT_EQ(second, 8u);

    // Collinear overlaps are not recorded; the debug log says so.
    logged.clear();
    // The sink and level are set before the call and turned off right after it, so no other test's
    // logging reaches `logged`.
    set_log_sink(keep_log);
    set_max_log_level(LogLevel::Debug);
    // The triangle's first edge lies on the square's bottom edge and overlaps it from x = 1 to x =
    // 2.
    const SortedEdgeIntersections overlap = compute_sorted_edge_intersections(square(0, 0, 2), Ring{{1, 0}, {3, 0}, {3, 1}}, 1.1920929e-5f);
    set_log_off();
    set_log_sink(nullptr);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "vistel2d::transformation::polygon_intersection: Collinear segment-segment intersections not "
                         "properly handled yet.");
    for (const auto& [edge, list] : overlap.first) {
        // The collinear pair (edge 0 with edge 0) must not appear as a crossing.
        for (const IntersectionPoint& p : list) EXPECT_FALSE(p.edges[0] == 0 && p.edges[1] == 0);
    }
}

TEST(PolylinePointLocation, PointsPositionsAndConversion) {
    const Ring pts = {{0, 0}, {4, 0}, {4, 2}};
    using L = PolylinePointLocation;
    EXPECT_EQ(L::on_vertex(2).to_point(pts), Vec2(4, 2));
    // Weights 0.75 and 0.25 on vertices (4,0) and (4,2) give (4, 0.5).
    EXPECT_EQ(L::on_edge(1, 2, {0.75f, 0.25f}).to_point(pts), Vec2(4, 0.5f));
    EXPECT_EQ(L::on_vertex(1).centered_bcoords({1, 2}), 0.0f);
    EXPECT_EQ(L::on_vertex(2).centered_bcoords({1, 2}), 1.0f);
    // The centred coordinate is the weight of the edge's second vertex.
    EXPECT_EQ(L::on_edge(1, 2, {0.75f, 0.25f}).centered_bcoords({1, 2}), 0.25f);
    // The segment's local vertices 0 and 1 map to the polyline vertices given as its two ends.
    EXPECT_EQ(L::from_segment_point_location(1, 2, SegmentPointLocation::on_vertex(0)), L::on_vertex(1));
    EXPECT_EQ(L::from_segment_point_location(1, 2, SegmentPointLocation::on_vertex(1)), L::on_vertex(2));
    EXPECT_EQ(L::from_segment_point_location(1, 2, SegmentPointLocation::on_edge({0.5f, 0.5f})),
              L::on_edge(1, 2, {0.5f, 0.5f}));
}

TEST(PolylinePointLocationDeathTest, BadLocationsAreFatal) {
    using L = PolylinePointLocation;
    // A segment has only vertices 0 and 1, so local vertex 2 is fatal.
    EXPECT_DEATH(L::from_segment_point_location(1, 2, SegmentPointLocation::on_vertex(2)),
                 "internal error: entered unreachable code");
    // The edge pair asked for must be the one the location lies on.
    EXPECT_DEATH(L::on_edge(1, 2, {0.5f, 0.5f}).centered_bcoords({2, 3}),
                 "assertion `left == right` failed\n  left: \\[1, 2\\]\n right: \\[2, 3\\]");
    const Ring pts = {{0, 0}};
    // The vertex index must lie within the points passed in.
    EXPECT_DEATH(L::on_vertex(3).to_point(pts), "index out of bounds: the len is 1 but the index is 3");
}

namespace {

Ring random_convex(std::mt19937& rng, Real cx, Real cy, Real radius) {
    std::uniform_real_distribution<Real> u(-1.0f, 1.0f);
    Ring pts;
    // Between 3 and 14 random points in a square box of half-side `radius`, reduced to their hull.
    const std::size_t n = 3 + rng() % 12;
    for (std::size_t i = 0; i < n; ++i) pts.push_back({cx + radius * u(rng), cy + radius * u(rng)});
    return convex_hull2(pts);
}

}  // namespace

// Both operations against an independent clipping: same area, every vertex on the reference
// boundary and every reference vertex among the points found.
TEST(PolygonsIntersection, RandomConvexPolygonsMatchAnIndependentClipping) {
    // A fixed seed keeps every trial reproducible.
    std::mt19937 rng(20240917u);
    std::uniform_real_distribution<Real> centre(-1.0f, 1.0f);
    int overlapping = 0, apart = 0, nested = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        const Ring a = random_convex(rng, 0.0f, 0.0f, 2.0f);
        // Every fourth trial uses a small second polygon, so that nested and disjoint pairs also
        // occur.
        const Real scale = trial % 4 == 0 ? 0.3f : 1.5f;
        const Ring b = random_convex(rng, 2.0f * centre(rng), 2.0f * centre(rng), scale);
        // A hull with fewer than three points has no area, so the trial is skipped.
        if (a.size() < 3 || b.size() < 3) continue;
        const auto reference = clip_reference(a, b);
        // A reference with fewer than three points counts as no overlap.
        const double area = reference.size() >= 3 ? reference_area(reference) : 0.0;

        // Only the convex walk sees `a` reversed, on odd trials, which checks that winding does
        // not matter.
        const Ring walk = convex(trial % 2 == 0 ? a : reversed(a), b);
        const Loops loops = general(a, b);
        // With next to no overlap, the walk may still return touching points, but they must
        // enclose next to no area, and the general routine must give no loop.
        if (area < 1e-4) {
            EXPECT_LT(std::fabs(signed_area(walk)), 1e-4);
            EXPECT_TRUE(loops.empty());
            ++apart;
            continue;
        }
        // An intersection whose area equals one input's area counts as nesting.
        if (std::fabs(area - std::fabs(signed_area(b))) < 1e-9 || std::fabs(area - std::fabs(signed_area(a))) < 1e-9)
            ++nested;
        else
            ++overlapping;

        // The tolerance grows with the area: 1e-4 absolute plus 1e-4 relative.
        EXPECT_NEAR(std::fabs(signed_area(walk)), area, 1e-4 * (1.0 + area)) << text(walk);
        for (Vec2 p : walk) EXPECT_LT(distance_to_boundary(p, reference), 1e-4) << p;
        for (const auto& r : reference) {
            double closest = 1e30;
            for (Vec2 p : walk) closest = std::min(closest, std::hypot(p.x - r[0], p.y - r[1]));
            EXPECT_LT(closest, 1e-4);
        }

        // Two convex polygons overlap in exactly one loop.
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_NEAR(signed_area(loops[0]), area, 1e-4 * (1.0 + area)) << text(loops[0]);
        for (Vec2 p : loops[0]) EXPECT_LT(distance_to_boundary(p, reference), 1e-4) << p;
    }
    // Minimum counts make sure the random mix really covers overlapping, disjoint and nested
    // pairs.
    EXPECT_GT(overlapping, 100);
    EXPECT_GT(apart, 20);
    EXPECT_GT(nested, 5);
}
