#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vistel2d/src/transformation/convex_hull2.hpp"
#include "vistel2d/src/transformation/convex_hull_utils.hpp"
#include "vistel2d/src/transformation/ear_clipping.hpp"
#include "vistel2d/src/transformation/hertel_mehlhorn.hpp"
#include "vistel2d/src/transformation/utils.hpp"
#include "vistel2d/src/utils/geometry.hpp"

using namespace vistel2d;

namespace {

using Tri = std::array<std::uint32_t, 3>;

double cross(Vec2 o, Vec2 a, Vec2 b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Shoelace area, positive for counter-clockwise rings.
double signed_area(const std::vector<Vec2>& ring) {
    double a = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 p = ring[i], q = ring[(i + 1) % ring.size()];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return 0.5 * a;
}

std::vector<Vec2> pick(const std::vector<Vec2>& points, const auto& ids) {
    std::vector<Vec2> out;
    for (auto i : ids) out.push_back(points.at(i));
    return out;
}

// The hull's corners by brute force: the ends of every directed edge with all points on its left
// or on the edge itself. Exact for small integer coordinates.
std::set<std::pair<Real, Real>> brute_force_hull_corners(const std::vector<Vec2>& pts) {
    std::set<std::pair<Real, Real>> corners;
    for (Vec2 a : pts) {
        for (Vec2 b : pts) {
            if (a == b) continue;
            bool is_edge = true;
            for (Vec2 p : pts) {
                const double c = cross(a, b, p);
                const double along = (double(p.x) - a.x) * (double(b.x) - a.x) + (double(p.y) - a.y) * (double(b.y) - a.y);
                const double len2 = (double(b.x) - a.x) * (double(b.x) - a.x) + (double(b.y) - a.y) * (double(b.y) - a.y);
                if (c < 0.0 || (c == 0.0 && (along < 0.0 || along > len2))) {
                    is_edge = false;
                    break;
                }
            }
            if (is_edge) {
                corners.insert({a.x, a.y});
                corners.insert({b.x, b.y});
            }
        }
    }
    return corners;
}

// Ties between equally extreme points may leave a straight vertex on a hull edge; every strict
// corner must be there, and nothing else but such straight vertices. With `tolerance` > 0, points
// (corners included) may lie that far outside the hull: the hull's own tolerance.
void expect_valid_hull(const std::vector<Vec2>& pts, const std::vector<std::size_t>& hull, double tolerance) {
    ASSERT_GE(hull.size(), 2u);
    std::set<std::size_t> distinct(hull.begin(), hull.end());
    EXPECT_EQ(distinct.size(), hull.size()) << "repeated hull index";

    std::set<std::pair<Real, Real>> got;
    for (std::size_t i : hull) got.insert({pts.at(i).x, pts.at(i).y});
    EXPECT_EQ(got.size(), hull.size()) << "two hull indices name the same place";
    const std::set<std::pair<Real, Real>> corners = brute_force_hull_corners(pts);
    if (tolerance == 0.0) {
        for (const auto& c : corners) EXPECT_TRUE(got.count(c)) << "missing corner " << c.first << " " << c.second;
    }

    if (hull.size() == 2) {
        EXPECT_EQ(got, corners);
        return;
    }
    const std::vector<Vec2> ring = pick(pts, hull);
    EXPECT_GT(signed_area(ring), 0.0);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i], b = ring[(i + 1) % ring.size()], c = ring[(i + 2) % ring.size()];
        const double turn = cross(a, b, c);
        EXPECT_GE(turn, 0.0) << "reflex hull vertex " << b;
        if (!corners.count({b.x, b.y})) {
            EXPECT_EQ(turn, 0.0) << "hull vertex " << b << " is no corner";
        }
        const double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        for (Vec2 p : pts) EXPECT_GE(cross(a, b, p) / len, -tolerance) << "point " << p << " outside the hull";
    }
}

}  // namespace

TEST(ConvexHull, SmallCloudsGiveTheDocumentedIndices) {
    struct Case {
        std::vector<Vec2> points;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3}},
        // Collinear: the ends only, the middle point stays undecided.
        {{{0, 0}, {1, 0}, {2, 0}}, {2, 0}},
        {{{0, 0}, {0, 1}, {0, 2}}, {0, 2}},
        {{{0, 1}, {0, 0}, {0, 2}}, {0, 1}},
        // Within the tolerance below the bottom edge: dropped.
        {{{0, 0}, {2, 0}, {1, -0.00001f}, {1, 1}}, {0, 1, 3}},
        // Beyond it: a vertex, and the output starts at the first facet built after both first ones.
        {{{0, 0}, {2, 0}, {1, -0.0001f}, {1, 1}}, {1, 3, 0, 2}},
        // Duplicate extreme points: the first index is kept.
        {{{0, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 0}}, {0, 1, 3}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(convex_hull2_idx(cases[k].points), cases[k].expected) << "case " << k;
    }
    const std::vector<Vec2> square = cases[0].points;
    EXPECT_EQ(convex_hull2(square), square);
}

TEST(ConvexHull, MatchesABruteForceHullOnRandomClouds) {
    std::mt19937 rng(20240611u);
    const auto coord = [&](int range) { return static_cast<Real>(static_cast<int>(rng() % (2 * range + 1)) - range); };

    int checked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Vec2> pts;
        double tolerance = 0.0;
        const std::size_t n = 2 + rng() % 40;
        if (trial % 5 == 4) {
            // All on one slanted line, duplicates included.
            for (std::size_t i = 0; i < n; ++i) {
                const Real t = coord(6);
                pts.push_back({t, 2.0f * t + 1.0f});
            }
        } else if (trial % 5 == 3) {
            // General position: a round cloud. A corner within the hull's tolerance of an edge may go.
            tolerance = 1.2e-5;
            for (std::size_t i = 0; i < n; ++i) {
                const Real r = 10.0f * static_cast<Real>(rng() % 100000) / 100000.0f;
                const Real a = 6.2831855f * static_cast<Real>(rng() % 100000) / 100000.0f;
                pts.push_back({r * std::cos(a), r * std::sin(a)});
            }
        } else {
            // A small grid: many duplicates and collinear points.
            const int range = trial % 2 == 0 ? 3 : 20;
            for (std::size_t i = 0; i < n; ++i) pts.push_back({coord(range), coord(range)});
        }
        if (std::all_of(pts.begin(), pts.end(), [&](Vec2 p) { return p == pts[0]; })) continue;

        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expect_valid_hull(pts, convex_hull2_idx(pts), tolerance);
        ++checked;
    }
    EXPECT_GT(checked, 250);
}

TEST(ConvexHullDeathTest, RejectsCloudsWithoutAHull) {
    const std::vector<Vec2> one = {{1, 2}};
    const std::vector<Vec2> same = {{1, 2}, {1, 2}, {1, 2}};
    const std::vector<Vec2> nans = {{NAN, NAN}, {NAN, 0}};
    EXPECT_DEATH(convex_hull2_idx(one), "assertion failed: points\\.len\\(\\) >= 2");
    EXPECT_DEATH(convex_hull2_idx(std::vector<Vec2>{}), "assertion failed: points\\.len\\(\\) >= 2");
    EXPECT_DEATH(convex_hull2_idx(same), "Failed to build the 2d convex hull of this point cloud\\.");
    // Points that are not numbers have no hull either, and say so.
    EXPECT_DEATH(convex_hull2(nans), "Failed to build the 2d convex hull of this point cloud\\.");
}

// A cloud smaller than the hull's tolerance is one line of it, as at any size below the
// tolerance: its hull is the two ends, not an end of the process on edges too short to measure.
TEST(ConvexHull, CloudsFarBelowTheToleranceGiveTheTwoEnds) {
    for (const Real side : {1e-6f, 1e-20f, 1e-38f, 1e-44f}) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        const std::vector<Vec2> square = {{0, 0}, {side, 0}, {side, side}, {0, side}};
        const std::vector<std::size_t> hull = convex_hull2_idx(square);
        ASSERT_EQ(hull.size(), 2u);
        EXPECT_NE(hull[0], hull[1]);
        EXPECT_EQ(hull[0], 1u);  // the first point furthest along +x
    }
}

TEST(SupportPoint, EarliestWinsAndNaNIsNeverTaken) {
    const std::vector<Vec2> pts = {{NAN, 5}, {1, 0}, {3, 1}, {3, -1}, {2, 0}};
    EXPECT_EQ(support_point_id({1, 0}, pts), std::optional<std::size_t>(2));
    EXPECT_EQ(support_point_id({-1, 0}, pts), std::optional<std::size_t>(1));
    EXPECT_EQ(support_point_id({1, 0}, std::span<const Vec2>{}), std::nullopt);
    EXPECT_EQ(support_point_id({1, 0}, std::vector<Vec2>{{-INFINITY, 0}}), std::nullopt);

    const std::vector<std::size_t> ids = {4, 3, 2};
    EXPECT_EQ(indexed_support_point_id({1, 0}, pts, ids), std::optional<std::size_t>(3));
    EXPECT_EQ(indexed_support_point_id({1, 0}, pts, std::span<const std::size_t>{}), std::nullopt);
}

TEST(SupportPointDeathTest, IndexBeyondThePointsIsFatal) {
    const std::vector<Vec2> pts = {{0, 0}};
    const std::vector<std::size_t> ids = {0, 5};
    EXPECT_DEATH(indexed_support_point_id({1, 0}, pts, ids), "index out of bounds: the len is 1 but the index is 5");
}

namespace {

std::vector<Vec2> l_hexagon() { return {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}; }

// Concave counter-clockwise polygons, from hand-made shapes to a random star-shaped one.
std::vector<std::vector<Vec2>> concave_polygons() {
    std::vector<std::vector<Vec2>> polys;
    polys.push_back(l_hexagon());
    polys.push_back({{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
    // A straight corner at vertex 1.
    polys.push_back({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}});

    std::vector<Vec2> star;
    for (int k = 0; k < 10; ++k) {
        const Real r = k % 2 == 0 ? 2.0f : 0.8f;
        const Real a = static_cast<Real>(k) * 0.62831855f;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    polys.push_back(star);

    std::mt19937 rng(7u);
    for (int n : {24, 60}) {
        std::vector<Vec2> blob;
        for (int k = 0; k < n; ++k) {
            const Real r = 0.5f + 1.5f * static_cast<Real>(rng() % 1000) / 1000.0f;
            const Real a = (static_cast<Real>(k) + 0.4f * static_cast<Real>(rng() % 1000) / 1000.0f) * 6.2831855f /
                           static_cast<Real>(n);
            blob.push_back({r * std::cos(a), r * std::sin(a)});
        }
        polys.push_back(blob);
    }
    return polys;
}

}  // namespace

TEST(EarClipping, SmallPolygonsGiveTheDocumentedTriangles) {
    using Tris = std::vector<Tri>;
    EXPECT_EQ(triangulate_ear_clipping(std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}}), Tris({{2, 0, 1}}));
    // Three points are returned as they are, whatever their winding or alignment.
    EXPECT_EQ(triangulate_ear_clipping(std::vector<Vec2>{{0, 0}, {0, 1}, {1, 0}}), Tris({{2, 0, 1}}));
    EXPECT_EQ(triangulate_ear_clipping(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}), Tris({{2, 0, 1}}));
    // Four equal scores: the highest index wins.
    EXPECT_EQ(triangulate_ear_clipping(std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
              Tris({{2, 3, 0}, {2, 0, 1}}));
    // The reflex vertex 3 is never clipped.
    EXPECT_EQ(triangulate_ear_clipping(l_hexagon()), Tris({{4, 5, 0}, {3, 4, 0}, {3, 0, 1}, {3, 1, 2}}));
}

TEST(EarClipping, GivesNothingRatherThanAPartialTriangulation) {
    const std::vector<std::vector<Vec2>> cases = {
        {{0, 0}, {0, 1}, {1, 1}, {1, 0}},          // clockwise
        {{0, 0}, {1, 0}},                          // too few points
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}},          // all on one line
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}},  // repeated point
        {},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(triangulate_ear_clipping(cases[k]), std::nullopt) << "case " << k;
    }
}

TEST(EarClippingDeathTest, OverflowingCornerIsFatal) {
    // The corner's cross product is ∞ − ∞.
    const std::vector<Vec2> huge = {{0, 0}, {1e20f, 2e20f}, {1e20f, 1e20f}};
    EXPECT_DEATH(triangulate_ear_clipping(huge), "Found NaN while computing corner direction\\.");
}

TEST(HertelMehlhorn, MergesAcrossConvexAndStraightJunctionsOnly) {
    using Polys = std::vector<std::vector<std::uint32_t>>;
    const std::vector<Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(hertel_mehlhorn_idx(square, std::vector<Tri>{{2, 3, 0}, {2, 0, 1}}), Polys({{2, 3, 0, 1}}));

    const std::vector<Vec2> fan = {{0, 0}, {1, 0}, {2, 0}, {1, 1}};
    EXPECT_EQ(hertel_mehlhorn_idx(fan, std::vector<Tri>{{0, 1, 3}, {1, 2, 3}}), Polys({{3, 0, 1, 2}}));

    const std::vector<Tri> l_tris = {{4, 5, 0}, {3, 4, 0}, {3, 0, 1}, {3, 1, 2}};
    EXPECT_EQ(hertel_mehlhorn_idx(l_hexagon(), l_tris), Polys({{4, 5, 0, 3}, {3, 0, 1, 2}}));

    const std::vector<Vec2> bowtie = {{0, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    EXPECT_EQ(hertel_mehlhorn_idx(bowtie, std::vector<Tri>{{0, 1, 2}, {0, 3, 4}}), Polys({{0, 1, 2}, {0, 3, 4}}));

    const auto pts = hertel_mehlhorn(square, std::vector<Tri>{{2, 3, 0}, {2, 0, 1}});
    EXPECT_EQ(pts, std::vector<std::vector<Vec2>>({{{1, 1}, {0, 1}, {0, 0}, {1, 0}}}));
}

// Ear clipping, then the partition of its triangles, on concave counter-clockwise polygons.
TEST(ConcavePolygons, TrianglesAndConvexPiecesCoverThePolygonInItsWinding) {
    const auto polys = concave_polygons();
    for (std::size_t k = 0; k < polys.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "polygon " << k);
        const auto& poly = polys[k];
        const double area = signed_area(poly);
        const auto tris = triangulate_ear_clipping(poly);
        ASSERT_TRUE(tris.has_value());
        ASSERT_EQ(tris->size(), poly.size() - 2);

        double total = 0.0;
        std::set<std::uint32_t> used;
        for (const Tri& t : *tris) {
            const double a = signed_area(pick(poly, t));
            EXPECT_GT(a, 0.0) << "triangle " << t[0] << " " << t[1] << " " << t[2] << " lost the winding";
            total += a;
            used.insert(t.begin(), t.end());
        }
        EXPECT_NEAR(total, area, 1e-5 * area);
        EXPECT_EQ(used.size(), poly.size());

        const auto pieces = hertel_mehlhorn_idx(poly, *tris);
        EXPECT_LT(pieces.size(), tris->size());
        total = 0.0;
        std::size_t corners = 0;
        for (const auto& piece : pieces) {
            const std::vector<Vec2> ring = pick(poly, piece);
            const double a = signed_area(ring);
            EXPECT_GT(a, 0.0);
            total += a;
            corners += piece.size();
            for (std::size_t i = 0; i < ring.size(); ++i) {
                EXPECT_NE(corner_direction(ring[i], ring[(i + 1) % ring.size()], ring[(i + 2) % ring.size()]),
                          CornerDirection::Clockwise)
                    << "reflex corner at vertex " << piece[(i + 1) % piece.size()];
            }
        }
        EXPECT_NEAR(total, area, 1e-5 * area);
        // Each merge removes one shared edge: two corners fewer than the triangles had.
        EXPECT_EQ(corners, 3 * tris->size() - 2 * (tris->size() - pieces.size()));
    }
}

TEST(HertelMehlhorn, AConvexPolygonComesBackWhole) {
    std::vector<Vec2> hexagon;
    for (int k = 0; k < 6; ++k) hexagon.push_back({std::cos(k * 1.0471976f), std::sin(k * 1.0471976f)});
    const auto hex_tris = triangulate_ear_clipping(hexagon);
    ASSERT_TRUE(hex_tris.has_value());
    const auto whole = hertel_mehlhorn_idx(hexagon, *hex_tris);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 6u);
}

TEST(HertelMehlhornDeathTest, BadCornersAreFatal) {
    const std::vector<Tri> tris = {{0, 1, 2}, {2, 1, 3}};
    // The corner at vertex 1 across the shared edge is ∞ − ∞.
    const std::vector<Vec2> huge = {{1e20f, 1e20f}, {0, 0}, {-1, 0}, {1e20f, 2e20f}};
    EXPECT_DEATH(hertel_mehlhorn_idx(huge, tris), "Found NaN while computing corner direction\\.");
    const std::vector<Vec2> short_list = {{0, 0}, {1, 0}, {1, 1}};
    EXPECT_DEATH(hertel_mehlhorn_idx(short_list, tris), "index out of bounds: the len is 3 but the index is 3");
}

TEST(PushArc, AppendsTheInnerPointsOfTheShorterArc) {
    std::vector<Vec2> out = {{9, 9}};
    push_arc({0, 0}, {1, 0}, {0, 1}, 4, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], Vec2(9, 9));
    for (int k = 1; k <= 3; ++k) {
        const Real a = static_cast<Real>(k) * 0.39269908f;
        EXPECT_NEAR(out[k].x, std::cos(a), 1e-6f);
        EXPECT_NEAR(out[k].y, std::sin(a), 1e-6f);
    }

    // Growing radius, around an offset centre, turning clockwise (the shorter way).
    out.clear();
    push_arc({5, 5}, {5, 7}, {6, 5}, 4, out);
    ASSERT_EQ(out.size(), 3u);
    const Real radii[] = {1.75f, 1.5f, 1.25f};
    for (int k = 0; k < 3; ++k) {
        const Vec2 d = out[k] - Vec2{5, 5};
        EXPECT_NEAR(d.norm(), radii[k], 1e-5f);
        EXPECT_NEAR(std::atan2(d.y, d.x), 1.5707964f - static_cast<Real>(k + 1) * 0.39269908f, 1e-5f);
    }

    out.clear();
    push_arc({0, 0}, {1, 0}, {0, 2}, 1, out);  // one subdivision: no inner point
    push_arc({0, 0}, {0, 0}, {0, 2}, 4, out);  // start on the centre
    push_arc({0, 0}, {1, 0}, {0, 0}, 4, out);  // end on the centre
    EXPECT_TRUE(out.empty());
}

TEST(PushArcDeathTest, ZeroSubdivisionsIsFatal) {
    std::vector<Vec2> out;
    EXPECT_DEATH(push_arc({0, 0}, {1, 0}, {0, 1}, 0, out), "assertion failed: nsubdivs > 0");
}

TEST(PointLists, TransformAndScale) {
    const Iso2 pose = Iso2::new_({1, 2}, 1.5707964f);
    std::vector<Vec2> pts = {{1, 0}, {0, 3}};
    std::vector<Vec2> moved = transformed(pts, pose);
    transform(pts, pose);
    EXPECT_EQ(moved, pts);
    EXPECT_NEAR(pts[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(pts[0].y, 3.0f, 1e-6f);
    EXPECT_NEAR(pts[1].x, -2.0f, 1e-6f);
    EXPECT_NEAR(pts[1].y, 2.0f, 1e-6f);
    EXPECT_EQ(scaled({{1, 2}, {-3, 4}}, {2, -1}), std::vector<Vec2>({{2, -2}, {-6, -4}}));
}
