/*
 * Checks the behaviour of polylines and height fields through their own methods and through the
 * shared shape interface: how they are built, how bad ids abort, how they answer projections and
 * ray casts, and how they scale. Two helpers are shared by the polyline tests. One gathers each
 * segment by id through the composite-shape callback. The other checks that each leaf of the
 * polyline's bounding tree carries its segment id and exactly that segment's box. The unit square
 * vertices and their closing loop of pairs are reused by several tests, and no test changes them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

using Pairs = std::vector<std::array<std::uint32_t, 2>>;

// Every segment of a composite shape, asked by id through the dynamic interface.
std::vector<Segment> segments_through_interface(const SimdCompositeShape& composite, std::uint32_t count) {
    // Collects segments in id order 0 to count − 1. Parts of a polyline come with no pose and no
    // normal constraints, and each part must cast to a segment. A failing ASSERT inside the lambda
    // returns from the lambda only, so that segment is skipped and the loop goes on.
    std::vector<Segment> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        composite.map_part_at(i, [&](const Iso2* pose, const Shape& part, const NormalConstraints* constraints) {
            EXPECT_EQ(pose, nullptr);
            EXPECT_EQ(constraints, nullptr);
            const Segment* s = part.as_segment();
            ASSERT_NE(s, nullptr);
            out.push_back(*s);
        });
    }
    return out;
}

// The leaf box of each id in the tree is the box of the segment of that id.
void expect_tree_matches_segments(const Polyline& polyline) {
    // Proxies are indexed by segment id. Each one's data must hold that id, and its node's box
    // must equal the segment's computed box exactly, not merely contain it.
    const auto& proxies = polyline.qbvh().proxies();
    ASSERT_EQ(proxies.size(), polyline.num_segments());
    for (std::uint32_t i = 0; i < proxies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(proxies[i].data, i);
        EXPECT_EQ(polyline.qbvh().node_aabb(proxies[i].node), polyline.segment(i).compute_local_aabb());
    }
}

// Listed counter-clockwise, so the loop below encloses the square with its interior on the left of
// each segment.
const std::vector<Vec2> unit_square{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
// The last pair {3, 0} closes the loop, so each vertex starts one segment and ends another.
const Pairs square_loop{{0, 1}, {1, 2}, {2, 3}, {3, 0}};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Polyline

TEST(Polyline, ConstructionLinksVerticesOrKeepsTheGivenPairs) {
    // With no given pairs (nullopt), construction links each vertex to the next one. Given pairs
    // must come out unchanged.
    struct Case {
        const char* what;
        std::vector<Vec2> vertices;
        std::optional<Pairs> given;
        Pairs expected;
    };
    const std::vector<Vec2> three{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 2.0f}};
    // Three vertices give two pairs, (0, 1) and (1, 2). One vertex or none gives no segment.
    // Duplicate pairs, a pair pointing backwards ({2, 0}) and a degenerate pair ({1, 1}) are all
    // kept as given.
    const Case cases[] = {
        {"three vertices, no pairs", three, std::nullopt, {{0, 1}, {1, 2}}},
        {"one vertex", {{1.0f, 1.0f}}, std::nullopt, {}},
        {"no vertex", {}, std::nullopt, {}},
        {"repeated and disconnected pairs kept", three, Pairs{{2, 0}, {2, 0}, {1, 1}}, {{2, 0}, {2, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Polyline polyline(c.vertices, c.given);
        EXPECT_EQ(polyline.indices(), c.expected);
        EXPECT_EQ(polyline.vertices(), c.vertices);
        // Segments enumerated through the composite interface match the input.
        const std::vector<Segment> segments = segments_through_interface(polyline, polyline.num_segments());
        // One segment per expected pair, so an empty pair list must also give an empty
        // enumeration.
        ASSERT_EQ(segments.size(), c.expected.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // Segment i joins the vertices named by expected pair i, in that order.
            EXPECT_EQ(segments[i], Segment(c.vertices[c.expected[i][0]], c.vertices[c.expected[i][1]]));
        }
        expect_tree_matches_segments(polyline);
    }
}

TEST(Polyline, BadIndicesAndIdsAreFatal) {
    // The pair {3, 4} names vertex 4 of a four-vertex list, so construction aborts with a bounds
    // message. The second argument of EXPECT_DEATH is a regex.
    EXPECT_DEATH(Polyline(unit_square, Pairs{{0, 1}, {3, 4}}), "index out of bounds: the len is 4 but the index is 4");
    const Polyline polyline(unit_square, square_loop);
    // The loop has segments 0 to 3, so id 4 is one past the end. The typed form, asked for id 9,
    // fails with the same kind of message.
    EXPECT_DEATH(polyline.map_part_at(4, [](const Iso2*, const Shape&, const NormalConstraints*) {}),
                 "index out of bounds: the len is 4 but the index is 4");
    EXPECT_DEATH(polyline.map_typed_part_at(9, [](const Iso2*, const Segment&, const NormalConstraints*) {}),
                 "index out of bounds");
}

TEST(Polyline, EmptyPolylineIsValid) {
    const Polyline empty({}, std::nullopt);
    // With no segment, both the stored box and the recomputed box are the invalid box, not a
    // zero-size box at the origin.
    EXPECT_EQ(empty.local_aabb(), Aabb::new_invalid());
    EXPECT_EQ(empty.compute_local_aabb(), Aabb::new_invalid());
    EXPECT_FALSE(empty.cast_local_ray({{0.0f, 0.0f}, {1.0f, 0.0f}}, 10.0f, true).has_value());
    EXPECT_FALSE(empty.contains_local_point({0.0f, 0.0f}));
    // No segment to project on: infinitely far, not inside, and nothing within any distance.
    EXPECT_EQ(empty.project_local_point({2.0f, 3.0f}, false), NO_PART_PROJECTION);
    EXPECT_FALSE(empty.project_local_point_with_max_dist({2.0f, 3.0f}, false, 100.0f).has_value());
    // The pair's second member holds the segment id and a location on it. With no segment, the id
    // is INVALID_U32.
    const auto ccw = empty.project_local_point_assuming_solid_interior_ccw({2.0f, 3.0f});
    EXPECT_EQ(ccw.first, NO_PART_PROJECTION);
    EXPECT_EQ(ccw.second.first, INVALID_U32);
    // No segment means no loop to extract.
    EXPECT_TRUE(empty.extract_connected_components().empty());
}

TEST(Polyline, ExtractConnectedComponentsSplitsClosedLoops) {
    std::vector<Vec2> vertices = unit_square;
    vertices.insert(vertices.end(), {{3.0f, 0.0f}, {4.0f, 0.0f}, {3.0f, 1.0f}});
    // Vertices 0 to 3 form the square and 4 to 6 the triangle. The extra pair {0, 5} joins a
    // square vertex to a triangle vertex but is not part of either loop.
    const Polyline polyline(vertices, Pairs{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}, {0, 5}});
    const std::vector<Polyline> loops = polyline.extract_connected_components();
    // The trailing open segment is dropped.
    ASSERT_EQ(loops.size(), 2u);
    // Each extracted loop renumbers its vertices from 0 and keeps only the vertices it uses.
    EXPECT_EQ(loops[0].indices(), square_loop);
    EXPECT_EQ(loops[0].vertices(), unit_square);
    EXPECT_EQ(loops[1].indices(), (Pairs{{0, 1}, {1, 2}, {2, 0}}));
    EXPECT_EQ(loops[1].vertices(), (std::vector<Vec2>{{3.0f, 0.0f}, {4.0f, 0.0f}, {3.0f, 1.0f}}));

    // An open chain of two segments closes no loop, so nothing is extracted.
    EXPECT_TRUE(Polyline(unit_square, Pairs{{0, 1}, {1, 2}}).extract_connected_components().empty());
}

TEST(Polyline, ReverseTurnsSegmentsAroundAndRenumbersTheTree) {
    const std::vector<Vec2> vertices{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 2.0f}};
    Polyline polyline(vertices, std::nullopt);
    // Reversal swaps each pair and reverses their order: (0, 1), (1, 2) becomes (2, 1), (1, 0).
    polyline.reverse();
    EXPECT_EQ(polyline.indices(), (Pairs{{2, 1}, {1, 0}}));
    // The tree entry that stood for segment 0 now stands for segment 1, with the same box.
    expect_tree_matches_segments(polyline);
    // Segment 1 now runs from vertex 1 back to vertex 0.
    EXPECT_EQ(polyline.segment(1), Segment(vertices[1], vertices[0]));

    // A larger chain whose tree has several leaves.
    std::vector<Vec2> zigzag;
    // 23 vertices give 22 segments, with y cycling through 0, 1, 2.
    for (int i = 0; i < 23; ++i) zigzag.push_back({static_cast<Real>(i), static_cast<Real>(i % 3)});
    Polyline chain(zigzag, std::nullopt);
    chain.reverse();
    expect_tree_matches_segments(chain);
    // At x = 0.5 the first segment, (0, 0) to (1, 1), has y = 0.5. From y = −5 with a unit
    // direction that is 5.5 away, so the reversed tree still leads the ray to the right segment.
    const auto hit = chain.cast_local_ray_and_get_normal({{0.5f, -5.0f}, {0.0f, 1.0f}}, 100.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 5.5f, 1e-5f);
}

TEST(Polyline, ScalingScalesVerticesAndTree) {
    Polyline polyline(unit_square, square_loop);
    const SharedShape shared = SharedShape::polyline(unit_square, square_loop);
    // The shared shape is built from the same data, so scaling it through the dynamic interface
    // must match scaling the polyline directly.
    std::unique_ptr<Shape> by_dyn = shared->scale_dyn({2.0f, -3.0f}, 0);
    Polyline scaled = std::move(polyline).scaled({2.0f, -3.0f});
    // Vertex 2 is (1, 1), and (1, 1) times (2, −3) gives (2, −3).
    EXPECT_EQ(scaled.vertices()[2], (Vec2{2.0f, -3.0f}));
    // The negative y scale flips the square downward. The box is reordered to stay valid: min (0,
    // −3), max (2, 0).
    EXPECT_EQ(scaled.local_aabb(), (Aabb{{0.0f, -3.0f}, {2.0f, 0.0f}}));
    expect_tree_matches_segments(scaled);
    ASSERT_NE(by_dyn->as_polyline(), nullptr);
    EXPECT_EQ(by_dyn->as_polyline()->vertices(), scaled.vertices());
    EXPECT_EQ(by_dyn->compute_local_aabb(), scaled.local_aabb());
}

TEST(Polyline, ShapeOperations) {
    // The vertices (0, 0), (6, 0), (6, 8) with no pairs give two segments.
    const SharedShape shape = SharedShape::polyline({{0.0f, 0.0f}, {6.0f, 0.0f}, {6.0f, 8.0f}}, std::nullopt);
    const Polyline* polyline = shape->as_polyline();
    ASSERT_NE(polyline, nullptr);
    EXPECT_EQ(shape->shape_type(), ShapeType::Polyline);
    // The composite view is the same object, seen through its SimdCompositeShape base.
    EXPECT_EQ(shape->as_composite_shape(), static_cast<const SimdCompositeShape*>(polyline));
    EXPECT_EQ(shape->as_heightfield(), nullptr);
    EXPECT_EQ(shape->as_compound(), nullptr);
    EXPECT_EQ(shape->as_support_map(), nullptr);
    EXPECT_FALSE(shape->is_convex());
    // A polyline has no area, so its mass properties are zero whatever the density.
    EXPECT_TRUE(shape->mass_properties(10.0f).is_zero());
    EXPECT_EQ(shape->ccd_thickness(), 0.0f);
    EXPECT_EQ(shape->ccd_angular_thickness(), FRAC_PI_4);
    const BoundingSphere sphere = shape->compute_local_bounding_sphere();
    // The box spans 0..6 by 0..8, so the sphere sits at its centre (3, 4) with radius equal to the
    // half diagonal, √(3² + 4²) = 5.
    EXPECT_EQ(sphere.center, (Vec2{3.0f, 4.0f}));
    EXPECT_FLOAT_EQ(sphere.radius, 5.0f);
    const Iso2 pose = Iso2::new_({1.0f, 2.0f}, 0.4f);
    // A posed box is the stored local box transformed by the pose.
    EXPECT_EQ(shape->compute_aabb(pose), polyline->local_aabb().transform_by(pose));

    // The typed form hands out the segment itself, the untyped one the same segment as a shape.
    std::optional<Segment> typed;
    // Segment 1 joins (6, 0) to (6, 8). The typed call fills `typed` before the untyped call
    // compares against it, so these two calls must run in this order.
    polyline->map_typed_part_at(1, [&](const Iso2*, const Segment& s, const NormalConstraints*) { typed = s; });
    const Shape* untyped = nullptr;
    polyline->map_untyped_part_at(1, [&](const Iso2*, const Shape& s, const NormalConstraints*) {
        EXPECT_EQ(*s.as_segment(), *typed);
        untyped = &s;
    });
    EXPECT_EQ(typed, Segment({6.0f, 0.0f}, {6.0f, 8.0f}));
    EXPECT_NE(untyped, nullptr);

    std::ostringstream os;
    os << *polyline;
    // rfind with start position 0 matches only at the front of the string, so this checks a
    // prefix.
    EXPECT_EQ(os.str().rfind("Polyline { qbvh: Qbvh {", 0), 0u);
    // The tree's own printout sits between the prefix and this tail and is not checked.
    EXPECT_NE(os.str().find(", vertices: [[0, 0], [6, 0], [6, 8]], indices: [[0, 1], [1, 2]] }"), std::string::npos)
        << os.str();
}

TEST(Polyline, RayCastsAndProjectionsAskTheNearestSegment) {
    const Polyline polyline(unit_square, square_loop);
    // The ray starts at x = −1 with a unit x direction and meets the left side x = 0 at time 1.
    const auto hit = polyline.cast_local_ray_and_get_normal({{-1.0f, 0.5f}, {1.0f, 0.0f}}, 10.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->time_of_impact, 1.0f);
    // The segment's own hit: segment 3 runs down the left side.
    const auto own = polyline.segment(3).cast_local_ray_and_get_normal({{-1.0f, 0.5f}, {1.0f, 0.0f}}, 10.0f, true);
    // The polyline's answer, normal and feature included, equals the one from the segment that was
    // hit.
    EXPECT_EQ(hit, own);
    // A maximum time of 0.5 ends the ray before x = 0.
    EXPECT_FALSE(polyline.cast_local_ray({{-1.0f, 0.5f}, {1.0f, 0.0f}}, 0.5f, true).has_value());

    // (0.5, 0.2) is 0.2 from the bottom edge and farther from the others, so it projects onto
    // segment 0 at (0.5, 0) as face 0.
    const auto [proj, feature] = polyline.project_local_point_and_get_feature({0.5f, 0.2f});
    EXPECT_EQ(proj.point, (Vec2{0.5f, 0.0f}));
    EXPECT_EQ(feature, FeatureId::face(0));
    EXPECT_NEAR(polyline.distance_to_local_point({0.5f, 0.2f}, true), 0.2f, 1e-6f);
    // Only points on the segments count as contained. The square's interior does not, because the
    // polyline is not solid here.
    EXPECT_TRUE(polyline.contains_local_point({0.5f, 0.0f}));
    EXPECT_FALSE(polyline.contains_local_point({0.5f, 0.5f}));
    // (0.5, −0.25) lies 0.25 below the bottom edge. A maximum of 0.25 accepts it, and 0.2 does
    // not.
    EXPECT_TRUE(polyline.project_local_point_with_max_dist({0.5f, -0.25f}, false, 0.25f).has_value());
    EXPECT_FALSE(polyline.project_local_point_with_max_dist({0.5f, -0.25f}, false, 0.2f).has_value());
}

TEST(Polyline, SolidInteriorProjectionOfOneLoop) {
    struct Case {
        const char* what;
        Vec2 point;
        bool inside_ccw;
        Vec2 projected;
    };
    // (0.5, 0.4) is 0.4 from the bottom and 0.5 from the left, so it goes to the bottom edge. The
    // three outside corner cases sit diagonally beyond a corner, where no edge's interior is
    // nearest.
    const Case cases[] = {
        {"inside, onto an edge", {0.5f, 0.4f}, true, {0.5f, 0.0f}},
        {"outside, onto an edge", {1.5f, 0.5f}, false, {1.0f, 0.5f}},
        {"outside, onto the corner (1, 1)", {2.0f, 2.0f}, false, {1.0f, 1.0f}},
        {"outside, onto the closing corner (0, 0)", {-1.0f, -2.0f}, false, {0.0f, 0.0f}},
        {"outside, onto the corner (0, 1)", {-0.5f, 1.5f}, false, {0.0f, 1.0f}},
    };
    const Polyline ccw(unit_square, square_loop);
    // The same loop traced clockwise.
    const Polyline cw(unit_square, Pairs{{0, 3}, {3, 2}, {2, 1}, {1, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [proj, where] = ccw.project_local_point_assuming_solid_interior_ccw(c.point);
        EXPECT_EQ(proj.is_inside, c.inside_ccw);
        expect_vec_near(proj.point, c.projected);
        // The reported location must be the one the chosen segment gives for the same point when
        // projected as a plain segment.
        EXPECT_EQ(ccw.segment(where.first).project_local_point_and_get_location(c.point, false).second, where.second);
        EXPECT_EQ(cw.project_local_point_assuming_solid_interior_ccw(c.point).first.is_inside, !c.inside_ccw);
    }
}

TEST(Polyline, SolidInteriorProjectionAtAReflexCorner) {
    // An L traced counter-clockwise; (1, 1) is its reflex corner.
    const std::vector<Vec2> ell{{0.0f, 0.0f}, {2.0f, 0.0f}, {2.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 2.0f}, {0.0f, 2.0f}};
    const Polyline polyline(ell, Pairs{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
    // Inside, diagonally before the reflex corner: projects onto the corner, inside.
    const auto [proj, where] = polyline.project_local_point_assuming_solid_interior_ccw({0.9f, 0.9f});
    EXPECT_TRUE(proj.is_inside);
    EXPECT_EQ(proj.point, (Vec2{1.0f, 1.0f}));
    EXPECT_TRUE(where.second.is_on_vertex());
    // Outside in the notch: projects onto an edge, outside.
    const auto notch = polyline.project_local_point_assuming_solid_interior_ccw({1.5f, 1.2f}).first;
    EXPECT_FALSE(notch.is_inside);
    expect_vec_near(notch.point, {1.5f, 1.0f});
}

TEST(Polyline, SolidInteriorProjectionOverSeveralLoopsStaysInEachLoop) {
    // A square loop, then a triangle loop, then a loop given as an open chain whose last vertex
    // repeats its first. The corners that close and open each loop are the ones whose neighbour
    // is not the next or previous segment in the list.
    std::vector<Vec2> vertices = unit_square;
    // Triangle (3, 0), (4, 0), (3, 1), traced counter-clockwise as vertices 4 to 6.
    vertices.insert(vertices.end(), {{3.0f, 0.0f}, {4.0f, 0.0f}, {3.0f, 1.0f}});
    // Vertices 7 to 10; vertex 10 repeats the coordinates of vertex 7, (6, 0), as a separate
    // index.
    vertices.insert(vertices.end(), {{6.0f, 0.0f}, {7.0f, 0.0f}, {7.0f, 1.0f}, {6.0f, 0.0f}});
    // The third loop is given as the chain 7–8, 8–9, 9–10 with no pair back to 7. It closes only
    // through the repeated coordinates.
    const Polyline polyline(vertices, Pairs{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}, {7, 8}, {8, 9}, {9, 10}});
    struct Case {
        const char* what;
        Vec2 point;
        bool inside;
        Vec2 projected;
    };
    // Triangle inside (3.2, 0.4): 0.2 from x = 3, about 0.28 from the slanted side, 0.4 from the
    // bottom, so the left edge wins. Repeated-vertex inside (6.8, 0.1): 0.1 from the bottom beats
    // 0.2 from x = 7.
    const Case cases[] = {
        {"square, closing corner (0, 0)", {-0.5f, -0.5f}, false, {0.0f, 0.0f}},
        {"square, corner (0, 1)", {-0.5f, 1.5f}, false, {0.0f, 1.0f}},
        {"square, inside", {0.2f, 0.5f}, true, {0.0f, 0.5f}},
        {"triangle, closing corner (3, 0)", {2.5f, -0.5f}, false, {3.0f, 0.0f}},
        {"triangle, corner (3, 1)", {2.8f, 1.5f}, false, {3.0f, 1.0f}},
        {"triangle, corner (4, 0)", {4.5f, -0.2f}, false, {4.0f, 0.0f}},
        {"triangle, inside", {3.2f, 0.4f}, true, {3.0f, 0.4f}},
        {"repeated-vertex loop, closing corner (6, 0)", {5.5f, -0.2f}, false, {6.0f, 0.0f}},
        {"repeated-vertex loop, corner (7, 1)", {7.5f, 1.5f}, false, {7.0f, 1.0f}},
        {"repeated-vertex loop, inside", {6.8f, 0.1f}, true, {6.8f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [proj, where] = polyline.project_local_point_assuming_solid_interior_ccw(c.point);
        EXPECT_EQ(proj.is_inside, c.inside);
        expect_vec_near(proj.point, c.projected);
    }
}

TEST(Polyline, SolidInteriorProjectionOfAnOpenChainEndIsFatal) {
    // An open chain, (0, 0) to (1, 0) to (1, 1). Its end vertices have only one neighbouring
    // segment.
    const Polyline open(unit_square, Pairs{{0, 1}, {1, 2}});
    // The end (1, 1) has no following segment in its loop; the start of segment 0 is reported.
    EXPECT_DEATH(open.project_local_point_assuming_solid_interior_ccw({2.0f, 2.0f}),
                 "assertion `left == right` failed\n  left: \\[0, 0\\]\n right: \\[1, 1\\]");
    // So has the start (0, 0) no segment before it.
    EXPECT_DEATH(open.project_local_point_assuming_solid_interior_ccw({-1.0f, -1.0f}),
                 "assertion `left == right` failed\n  left: \\[1, 1\\]\n right: \\[0, 0\\]");
}

// ---------------------------------------------------------------------------------------------
// HeightField

TEST(HeightField, ConstructionNeedsTwoHeights) {
    // One height and zero heights both abort, whether built directly or through SharedShape. The
    // dot is escaped for the regex.
    EXPECT_DEATH(HeightField({1.0f}, {1.0f, 1.0f}), "A heightfield heights must have at least 2 elements\\.");
    EXPECT_DEATH(SharedShape::heightfield({}, {1.0f, 1.0f}), "A heightfield heights must have at least 2 elements\\.");

    // Two heights make one cell. Scale x 4 centres the cell on x = −2..2, and scale y 2 turns
    // heights 1 and 3 into 2 and 6.
    const HeightField two({1.0f, 3.0f}, {4.0f, 2.0f});
    EXPECT_EQ(two.num_cells(), 1u);
    EXPECT_EQ(two.segment_at(0), Segment({-2.0f, 2.0f}, {2.0f, 6.0f}));
    EXPECT_EQ(two.local_aabb(), (Aabb{{-2.0f, 2.0f}, {2.0f, 6.0f}}));
}

TEST(HeightField, CellSegmentsMatchTheHeights) {
    // Five heights give four cells.
    const std::vector<Real> heights{0.0f, 1.0f, -2.0f, 0.5f, 3.0f};
    const Vec2 scale{8.0f, 2.0f};
    HeightField field(heights, scale);
    EXPECT_EQ(field.num_cells(), 4u);
    // The unscaled field has width 1, so each of 4 cells is 0.25 wide. A scale of 8 makes each 2
    // wide.
    EXPECT_FLOAT_EQ(field.unit_cell_width(), 0.25f);
    EXPECT_FLOAT_EQ(field.cell_width(), 2.0f);
    // x spans ±8 / 2. The heights −2 and 3 times 2 give y from −4 to 6.
    EXPECT_EQ(field.local_aabb(), (Aabb{{-4.0f, -4.0f}, {4.0f, 6.0f}}));

    // Cell i starts at x = −4 + 2·i and joins heights i and i + 1, each scaled by 2.
    auto expected_segment = [&](std::uint32_t i) {
        const Real x = -4.0f + 2.0f * static_cast<Real>(i);
        return Segment({x, heights[i] * 2.0f}, {x + 2.0f, heights[i + 1] * 2.0f});
    };
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(field.segment_at(i), expected_segment(i)) << i;
    // One past the last cell gives no segment rather than aborting, unlike the status calls
    // further down.
    EXPECT_FALSE(field.segment_at(4).has_value());

    // Removing a segment leaves a gap; its neighbours keep theirs.
    field.set_segment_removed(1, true);
    EXPECT_TRUE(field.is_segment_removed(1));
    EXPECT_FALSE(field.segment_at(1).has_value());
    // segments() skips the removed cell 1 and keeps the rest in cell order.
    std::vector<Segment> present(field.segments().begin(), field.segments().end());
    EXPECT_EQ(present, (std::vector<Segment>{expected_segment(0), expected_segment(2), expected_segment(3)}));

    // The segments under a box that covers the whole field are the same ones, with their cells.
    std::vector<std::pair<std::uint32_t, Segment>> under;
    // The callback receives each cell index with its segment and skips removed cells.
    field.map_elements_in_local_aabb(field.local_aabb(), [&](std::uint32_t i, const Segment& s) { under.emplace_back(i, s); });
    EXPECT_EQ(under, (std::vector<std::pair<std::uint32_t, Segment>>{
                         {0, expected_segment(0)}, {2, expected_segment(2)}, {3, expected_segment(3)}}));

    // Restoring the flag brings back the same segment, because segments are rebuilt from the
    // heights.
    field.set_segment_removed(1, false);
    EXPECT_EQ(field.segment_at(1), expected_segment(1));
    // The status calls do check their bounds: cell 4 of four aborts. The cast discards the result.
    EXPECT_DEATH(static_cast<void>(field.is_segment_removed(4)), "Matrix index out of bounds\\.");
    EXPECT_DEATH(field.set_segment_removed(4, true), "Matrix index out of bounds\\.");
}

TEST(HeightField, SegmentsUnderABoxAreCulledHorizontallyAndVertically) {
    // Cells of width 1 from x = −2 to 2; heights at x = −2, −1, 0, 1, 2.
    const HeightField field({0.0f, 0.0f, 5.0f, 5.0f, 0.0f}, {4.0f, 1.0f});
    struct Case {
        const char* what;
        Aabb box;
        std::vector<std::uint32_t> cells;
    };
    // A box that only touches the border x = −1 or x = 0 picks up cell 1 alone, not cell 0 or 2.
    // In y, cells are culled by their height range. The band −1..1 drops cell 2, which lies at 5.
    // A band at exactly 5 keeps cells 1, 2 and 3, whose ranges touch it, and drops cell 0.
    const Case cases[] = {
        {"whole field", {{-10.0f, -10.0f}, {10.0f, 10.0f}}, {0, 1, 2, 3}},
        {"x range inside cell 1", {{-0.8f, -1.0f}, {-0.2f, 6.0f}}, {1}},
        {"touching the cell border", {{-1.0f, -1.0f}, {0.0f, 6.0f}}, {1}},
        {"above the flat cells only", {{-2.0f, 6.0f}, {2.0f, 7.0f}}, {}},
        {"low band skips the high flat cell", {{-2.0f, -1.0f}, {2.0f, 1.0f}}, {0, 1, 3}},
        {"equal bounds do not cull", {{-2.0f, 5.0f}, {2.0f, 5.0f}}, {1, 2, 3}},
        {"right of the field", {{2.5f, -1.0f}, {3.0f, 1.0f}}, {}},
        {"left of the field", {{-3.0f, -1.0f}, {-2.5f, 1.0f}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> cells;
        field.map_elements_in_local_aabb(c.box, [&](std::uint32_t i, const Segment& s) {
            EXPECT_EQ(field.segment_at(i), s);
            cells.push_back(i);
        });
        EXPECT_EQ(cells, c.cells);
    }
    // The range is not clamped to the field. x = −3 lies one cell left of the start at −2, giving
    // −1. x = 0.5 lies in cell 2, and the end 3 is one past it.
    EXPECT_EQ(field.unclamped_elements_range_in_local_aabb({{-3.0f, 0.0f}, {0.5f, 1.0f}}), (std::pair<std::int64_t, std::int64_t>{-1, 3}));
}

TEST(HeightField, CellsAndHeightsUnderPoints) {
    // Heights 0, 2, 2 with scale x 2 give cell 0 on −1..0 and cell 1 on 0..1.
    HeightField field({0.0f, 2.0f, 2.0f}, {2.0f, 1.0f});
    EXPECT_EQ(field.cell_at_point({1.0f, 0.0f}), 1u);
    EXPECT_EQ(field.cell_at_point({-1.0f, 0.0f}), 0u);
    // The shared border x = 0 belongs to the cell on its right.
    EXPECT_EQ(field.cell_at_point({0.0f, 0.0f}), 1u);
    // The smallest float above 1 lies past the right edge, so there is no cell.
    EXPECT_FALSE(field.cell_at_point({std::nextafter(1.0f, 2.0f), 0.0f}).has_value());
    EXPECT_FALSE(field.cell_at_point({-1.1f, 0.0f}).has_value());

    // The middle of the rising segment from height 0 to 2: 1, whatever the point's y.
    for (Real y : {-5.0f, 1.0f, 7.0f}) EXPECT_FLOAT_EQ(*field.height_at_point({-0.5f, y}), 1.0f);
    EXPECT_FLOAT_EQ(*field.height_at_point({0.7f, 0.0f}), 2.0f);
    // x = 1.5 lies beyond the field.
    EXPECT_FALSE(field.height_at_point({1.5f, 0.0f}).has_value());
    field.set_segment_removed(0, true);
    // A removed cell has no height.
    EXPECT_FALSE(field.height_at_point({-0.5f, 0.0f}).has_value());
}

TEST(HeightField, OutlineSharesVerticesOfConsecutiveSegments) {
    // Heights 0, 1, 0 give the vertices (−1, 0), (0, 1), (1, 0). The two segments share the middle
    // vertex.
    HeightField field({0.0f, 1.0f, 0.0f}, {2.0f, 1.0f});
    auto [vertices, indices] = field.to_polyline();
    EXPECT_EQ(vertices, (std::vector<Vec2>{{-1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}}));
    EXPECT_EQ(indices, (Pairs{{0, 1}, {1, 2}}));

    // Only cell 1 is left. Its two vertices are renumbered from 0.
    field.set_segment_removed(0, true);
    std::tie(vertices, indices) = field.to_polyline();
    EXPECT_EQ(vertices, (std::vector<Vec2>{{0.0f, 1.0f}, {1.0f, 0.0f}}));
    EXPECT_EQ(indices, (Pairs{{0, 1}}));

    field.set_segment_removed(1, true);
    std::tie(vertices, indices) = field.to_polyline();
    // With every cell removed the outline is empty.
    EXPECT_TRUE(vertices.empty());
    EXPECT_TRUE(indices.empty());

    // A removed middle segment starts a new chain; the outline builds a polyline with the same
    // segments.
    HeightField gap({0.0f, 1.0f, 2.0f, 1.0f}, {3.0f, 1.0f});
    gap.set_segment_removed(1, true);
    auto [gv, gi] = gap.to_polyline();
    // Cells 0 and 2 are not neighbours, so each brings its own two vertices: four in all, with no
    // vertex shared.
    EXPECT_EQ(gi, (Pairs{{0, 1}, {2, 3}}));
    const Polyline outline(gv, gi);
    EXPECT_EQ(outline.segment(0), *gap.segment_at(0));
    EXPECT_EQ(outline.segment(1), *gap.segment_at(2));
}

TEST(HeightField, ShapeOperations) {
    // Heights 0, 4, 8 with scale x 6 give a box of x −3..3 by y 0..8.
    const SharedShape shape = SharedShape::heightfield({0.0f, 4.0f, 8.0f}, {6.0f, 1.0f});
    const HeightField* field = shape->as_heightfield();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(shape->shape_type(), ShapeType::HeightField);
    // Unlike a polyline, a height field is not a composite shape.
    EXPECT_EQ(shape->as_composite_shape(), nullptr);
    EXPECT_EQ(shape->as_support_map(), nullptr);
    EXPECT_EQ(shape->as_polyline(), nullptr);
    EXPECT_FALSE(shape->is_convex());
    EXPECT_TRUE(shape->mass_properties(3.0f).is_zero());
    EXPECT_EQ(shape->ccd_thickness(), 0.0f);
    EXPECT_EQ(shape->ccd_angular_thickness(), FRAC_PI_4);
    const BoundingSphere sphere = shape->compute_local_bounding_sphere();
    // The box centre is (0, 4), and the half diagonal √(3² + 4²) gives radius 5.
    EXPECT_EQ(sphere.center, (Vec2{0.0f, 4.0f}));
    EXPECT_FLOAT_EQ(sphere.radius, 5.0f);
    const Iso2 p1 = Iso2::new_({1.0f, 0.0f}, 0.5f);
    const Iso2 p2 = Iso2::from_translation({5.0f, 5.0f});
    EXPECT_EQ(shape->compute_aabb(p1), field->local_aabb().transform_by(p1));
    // The swept box is the union of the boxes at the two poses.
    EXPECT_EQ(shape->compute_swept_aabb(p1, p2), shape->compute_aabb(p1).merged(shape->compute_aabb(p2)));
    // At x = 0 the surface is at height 4, yet (0, 1) below it is not reported inside.
    EXPECT_FALSE(shape->contains_local_point({0.0f, 1.0f}));

    // The copy shares the field with `shape`. make_mut must hand out a separate field, since the
    // original's flag stays false.
    SharedShape copy = shape;
    HeightField* mutable_field = copy.make_mut().as_heightfield_mut();
    ASSERT_NE(mutable_field, nullptr);
    mutable_field->set_segment_removed(0, true);
    EXPECT_FALSE(field->is_segment_removed(0));

    std::ostringstream os;
    os << *field;
    // Two cells give two status flags, both true because nothing was removed. The box text is
    // whatever the box's own printout gives.
    EXPECT_EQ(os.str(), "HeightField { heights: [0, 4, 8], status: [true, true], scale: [6, 1], aabb: " +
                            [&] {
                                std::ostringstream b;
                                b << field->local_aabb();
                                return b.str();
                            }() +
                            " }");
}

TEST(HeightField, ScalingKeepsAValidBoxAndItsSegments) {
    const std::vector<Real> heights{1.0f, 3.0f, -1.0f};
    // Scale (2, 1) times (2, 3) gives (4, 3). x spans ±2, and heights −1..3 times 3 give −3..9.
    HeightField field(heights, {2.0f, 1.0f});
    HeightField scaled = std::move(field).scaled({2.0f, 3.0f});
    EXPECT_EQ(scaled.scale(), (Vec2{4.0f, 3.0f}));
    EXPECT_EQ(scaled.local_aabb(), (Aabb{{-2.0f, -3.0f}, {2.0f, 9.0f}}));

    // A negative scale is kept, but the box stays valid, and the segments under a box are still
    // found (the x range and the heights flip).
    HeightField mirrored(heights, {-2.0f, -1.0f});
    EXPECT_EQ(mirrored.scale(), (Vec2{-2.0f, -1.0f}));
    EXPECT_EQ(mirrored.local_aabb(), (Aabb{{-1.0f, -3.0f}, {1.0f, 1.0f}}));
    EXPECT_EQ(mirrored.segment_at(0), Segment({1.0f, -1.0f}, {0.0f, -3.0f}));
    std::vector<std::uint32_t> cells;
    // Cell 0 runs from x = 1 down to x = 0 with heights −1 to −3. The box x 0.2..0.8, y −2.5..−2
    // overlaps only it.
    mirrored.map_elements_in_local_aabb({{0.2f, -2.5f}, {0.8f, -2.0f}}, [&](std::uint32_t i, const Segment&) { cells.push_back(i); });
    EXPECT_EQ(cells, (std::vector<std::uint32_t>{0}));
    cells.clear();
    mirrored.map_elements_in_local_aabb(mirrored.local_aabb(), [&](std::uint32_t i, const Segment&) { cells.push_back(i); });
    EXPECT_EQ(cells, (std::vector<std::uint32_t>{0, 1}));
    // At x = 0.5, cell 0 is at height −2, so falling from y = 5 takes 5 + 2 = 7.
    const auto down = mirrored.cast_local_ray({{0.5f, 5.0f}, {0.0f, -1.0f}}, 100.0f, true);
    ASSERT_TRUE(down.has_value());
    EXPECT_FLOAT_EQ(*down, 5.0f + 2.0f);
    // A ray along −x on the mirrored field walks the cells in increasing order.
    const auto across = mirrored.cast_local_ray({{2.0f, 0.5f}, {-1.0f, 0.0f}}, 100.0f, true);
    ASSERT_TRUE(across.has_value());
    // It crosses cell 0 above its heights and meets cell 1 at x = −0.875.
    EXPECT_NEAR(*across, 2.875f, 1e-5f);
    // (0.5, −1) projects onto cell 0 at (0.9, −1.2), about 0.45 away, within 1.5.
    const auto projected = mirrored.project_local_point_with_max_dist({0.5f, -1.0f}, false, 1.5f);
    ASSERT_TRUE(projected.has_value());

    // A zero scale and back: the box is recomputed, not divided by zero.
    HeightField flat(heights, {2.0f, 1.0f});
    // At zero scale the box collapses to the origin. Restoring the scale rebuilds it from the
    // heights: x ±1, y −1..3.
    flat.set_scale({0.0f, 0.0f});
    EXPECT_EQ(flat.local_aabb(), (Aabb{{0.0f, 0.0f}, {0.0f, 0.0f}}));
    flat.set_scale({2.0f, 1.0f});
    EXPECT_EQ(flat.local_aabb(), (Aabb{{-1.0f, -1.0f}, {1.0f, 3.0f}}));
    // (2, 1) times (0.5, 2) gives (1, 2): x ±0.5, and heights −1..3 times 2 give −2..6.
    std::unique_ptr<Shape> by_dyn = flat.scale_dyn({0.5f, 2.0f}, 0);
    EXPECT_EQ(by_dyn->compute_local_aabb(), (Aabb{{-0.5f, -2.0f}, {0.5f, 6.0f}}));
}

TEST(HeightField, RayCasts) {
    // Heights 0 at x = −2, −1, 0, 1, 2 (flat), cells of width 1.
    const HeightField flat({0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {4.0f, 1.0f});
    struct Case {
        const char* what;
        Vec2 origin;
        Vec2 dir;
        Real max;
        std::optional<Real> time;
        Vec2 normal{};
        std::uint32_t feature = 0;
    };
    // Slanted from (−3, 1) by (4.5, −1), the ray reaches y = 0 at time 1, at x = 1.5, in cell 3.
    // The leftward mirror lands at x = −1.5, in cell 0. Collinear from x = −3, the ray reaches the
    // edge x = −2 at time 1.
    const Case cases[] = {
        {"straight down onto cell 1", {-0.5f, 3.0f}, {0.0f, -1.0f}, 10.0f, 3.0f, {0.0f, -1.0f}, 1 + 4},
        {"straight up from below", {-0.5f, -2.0f}, {0.0f, 1.0f}, 10.0f, 2.0f, {0.0f, -1.0f}, 1},
        {"beyond the maximum time", {-0.5f, 3.0f}, {0.0f, -1.0f}, 2.5f, std::nullopt},
        {"slanted onto cell 3", {-3.0f, 1.0f}, {4.5f, -1.0f}, 10.0f, 1.0f, {0.0f, -1.0f}, 3 + 4},
        {"slanted leftward onto cell 0", {3.0f, 1.0f}, {-4.5f, -1.0f}, 10.0f, 1.0f, {0.0f, -1.0f}, 0 + 4},
        {"outside the x range", {3.0f, 3.0f}, {0.0f, -1.0f}, 10.0f, std::nullopt},
        {"parallel above the field", {-3.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, std::nullopt},
        {"parallel above, starting over it", {0.5f, 1.0f}, {1.0f, 0.0f}, 10.0f, std::nullopt},
        {"parallel below, starting under it", {-1.5f, -1.0f}, {-1.0f, 0.0f}, 10.0f, std::nullopt},
        {"collinear, from outside", {-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, 1.0f, {0.0f, -1.0f}, 0},
        {"collinear, starting on it", {0.5f, 0.0f}, {-1.0f, 0.0f}, 10.0f, 0.0f, {0.0f, -1.0f}, 2},
        {"not moving, away from it", {0.5f, 1.0f}, {0.0f, 0.0f}, 10.0f, std::nullopt},
        {"not moving, on it", {0.5f, 0.0f}, {0.0f, 0.0f}, 10.0f, 0.0f, {0.0f, -1.0f}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ray ray{c.origin, c.dir};
        const auto hit = flat.cast_local_ray_and_get_normal(ray, c.max, true);
        const auto t = flat.cast_local_ray(ray, c.max, false);
        // Both casts must agree on whether there is a hit, and intersects_local_ray must agree
        // with them.
        ASSERT_EQ(hit.has_value(), c.time.has_value());
        ASSERT_EQ(t.has_value(), c.time.has_value());
        EXPECT_EQ(flat.intersects_local_ray(ray, c.max), c.time.has_value());
        if (!c.time) continue;
        EXPECT_NEAR(hit->time_of_impact, *c.time, 1e-5f);
        // The time alone must equal the time of the cast with a normal exactly.
        EXPECT_EQ(*t, hit->time_of_impact);
        expect_vec_near(hit->normal, c.normal);
        EXPECT_EQ(hit->feature, FeatureId::face(c.feature));
    }

    // A vertical ray tests its start cell only: a gap there lets it through.
    HeightField gapped({0.0f, 0.0f, 0.0f}, {2.0f, 1.0f});
    gapped.set_segment_removed(0, true);
    EXPECT_FALSE(gapped.cast_local_ray({{-0.5f, 1.0f}, {0.0f, -1.0f}}, 10.0f, true).has_value());
    EXPECT_TRUE(gapped.cast_local_ray({{0.5f, 1.0f}, {0.0f, -1.0f}}, 10.0f, true).has_value());

    // A bump: the ray enters the box over cell 0, runs parallel above the flat cells 0 and 1
    // (passing them, not hitting them at time 0) and hits the slope of cell 2.
    const HeightField bump({0.0f, 0.0f, 0.0f, 2.0f}, {3.0f, 1.0f});
    const auto slope = bump.cast_local_ray_and_get_normal({{-1.5f, 1.0f}, {1.0f, 0.0f}}, 10.0f, true);
    ASSERT_TRUE(slope.has_value());
    // Cell 2 reaches y = 1 at x = 1.0, which is 2.5 from the start at x = −1.5.
    EXPECT_NEAR(slope->time_of_impact, 2.5f, 1e-5f);
    // The direction of cell 2 is (1, 2), so its unit normal is (2, −1) / √5.
    expect_vec_near(slope->normal, Vec2{2.0f, -1.0f}.normalize());
    // The ray runs along the normal, which is not turned toward it: the back face.
    EXPECT_EQ(slope->feature, FeatureId::face(2 + 3));
    // The first crossing lies beyond the maximum time.
    EXPECT_FALSE(bump.cast_local_ray({{-1.5f, 1.0f}, {1.0f, 0.0f}}, 1.5f, true).has_value());
}

TEST(HeightField, PointProjections) {
    // The vertices are (−1, 0), (0, 1), (1, 0).
    HeightField field({0.0f, 1.0f, 0.0f}, {2.0f, 1.0f});
    // (0, 2) projects onto the peak (0, 1) at distance 1.
    const PointProjection above = field.project_local_point({0.0f, 2.0f}, false);
    EXPECT_EQ(above, (PointProjection{false, {0.0f, 1.0f}}));
    // (−0.5, 0.5) lies on cell 0 itself and is reported inside.
    const PointProjection on = field.project_local_point({-0.5f, 0.5f}, false);
    EXPECT_TRUE(on.is_inside);
    EXPECT_EQ(field.project_local_point_and_get_feature({0.0f, 2.0f}).second, FeatureId::unknown());
    EXPECT_FLOAT_EQ(field.distance_to_local_point({0.0f, 2.0f}, false), 1.0f);

    // With a maximum distance: the exact distance is accepted, anything shorter is not.
    EXPECT_EQ(field.project_local_point_with_max_dist({0.0f, 2.0f}, false, 1.0f), above);
    EXPECT_FALSE(field.project_local_point_with_max_dist({0.0f, 2.0f}, false, 0.9f).has_value());
    // (3, 0) is 2 from the nearest end (1, 0), beyond the maximum of 1. An infinite maximum finds
    // it.
    EXPECT_FALSE(field.project_local_point_with_max_dist({3.0f, 0.0f}, false, 1.0f).has_value());
    const auto unbounded =
        field.project_local_point_with_max_dist({3.0f, 0.0f}, false, std::numeric_limits<Real>::infinity());
    ASSERT_TRUE(unbounded.has_value());
    EXPECT_EQ(unbounded->point, (Vec2{1.0f, 0.0f}));

    // Without present segments the point projects onto itself, not inside.
    field.set_segment_removed(0, true);
    field.set_segment_removed(1, true);
    // Neither projection finds a segment: the plain one echoes the point, and the bounded one
    // returns nothing.
    EXPECT_EQ(field.project_local_point({0.3f, 0.4f}, false), (PointProjection{false, {0.3f, 0.4f}}));
    EXPECT_FALSE(field.project_local_point_with_max_dist({0.3f, 0.4f}, false, 10.0f).has_value());
}
