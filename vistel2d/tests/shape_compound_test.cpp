/*
 * Exercises the compound shape, which keeps a list of (pose, shared shape) parts together with one
 * box per part, a bounding tree over those boxes and one overall local box. Each test builds a
 * compound from a Parts list and checks one derived result. Construction refuses empty lists and
 * nested composites. Parts are handed back in input order through the dynamic composite interface;
 * see_part records what map_part_at passes to its callback. Boxes, tree leaves, mass properties,
 * thicknesses and scaling all come from the parts, and ray and point queries are answered by the
 * nearest part. decompose_trimesh reads its input through MeshData's two accessors.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

using Parts = std::vector<std::pair<Iso2, SharedShape>>;

// The part seen through the dynamic interface: (pose or none, shape address), or nothing.
struct SeenPart {
    // Set by the callback; a second call for the same id trips the EXPECT_FALSE in see_part.
    bool called = false;
    // Stays empty when the callback receives a null pose pointer.
    std::optional<Iso2> pose;
    const Shape* shape = nullptr;
    // Only whether a constraints pointer arrived is kept, not its contents.
    bool constraints = false;
};

// Calls map_part_at once for the given id and copies what reaches the callback into a SeenPart. If
// the id matches no part the callback never runs and `called` stays false, which lets tests check
// out-of-range ids. The pose is copied out of the pointer so the result does not keep the
// callback's pointer.
SeenPart see_part(const SimdCompositeShape& composite, std::uint32_t id) {
    SeenPart seen;
    composite.map_part_at(id, [&](const Iso2* pose, const Shape& part, const NormalConstraints* constraints) {
        EXPECT_FALSE(seen.called) << "called twice";
        seen.called = true;
        if (pose != nullptr) seen.pose = *pose;
        // The address is kept rather than a copy, so tests can compare it with the address inside
        // a SharedShape and show that the part is the same object.
        seen.shape = &part;
        seen.constraints = constraints != nullptr;
    });
    return seen;
}

// A triangle mesh as `decompose_trimesh` reads it.
struct MeshData {
    std::vector<Vec2> vertex_list;
    std::vector<std::array<std::uint32_t, 3>> triangle_list;
    // These two accessors are what decompose_trimesh reads: the vertex positions and the index
    // triples into them.
    const std::vector<Vec2>& vertices() const { return vertex_list; }
    const std::vector<std::array<std::uint32_t, 3>>& indices() const { return triangle_list; }
};

}  // namespace

TEST(Compound, RefusesAnEmptyListAndNestedComposites) {
    // The constructor and the SharedShape factory both abort with the same message when given an
    // empty list.
    EXPECT_DEATH(Compound(Parts{}), "A compound shape must contain at least one shape\\.");
    EXPECT_DEATH(SharedShape::compound(Parts{}), "A compound shape must contain at least one shape\\.");

    const SharedShape ball = SharedShape::ball(1.0f);
    const SharedShape inner = SharedShape::compound({{Iso2::identity(), ball}});
    const SharedShape polyline = SharedShape::polyline({{0.0f, 0.0f}, {1.0f, 0.0f}});
    // A compound and a polyline each count as a composite, and either one as a part triggers the
    // abort; SCOPED_TRACE names the offending shape type in any failure.
    for (const SharedShape& nested : {inner, polyline}) {
        SCOPED_TRACE(nested->shape_type());
        EXPECT_DEATH(Compound(Parts{{Iso2::identity(), ball}, {Iso2::identity(), nested}}),
                     "Nested composite shapes are not allowed\\.");
    }
    // The same list without the nested part builds; a heightfield is not a composite and is
    // accepted.
    const SharedShape heightfield = SharedShape::heightfield({0.0f, 1.0f, 0.0f}, {4.0f, 1.0f});
    // A heightfield part at a translated pose is accepted next to a ball, giving two parts.
    const Compound ok(Parts{{Iso2::identity(), ball}, {Iso2::from_translation({5.0f, 0.0f}), heightfield}});
    EXPECT_EQ(ok.shapes().size(), 2u);
}

TEST(Compound, PartsAreHandedOutInInputOrderWithTheirPoses) {
    const Iso2 p0 = Iso2::new_({1.0f, 2.0f}, 0.5f);
    const Iso2 p1 = Iso2::from_translation({-3.0f, 0.0f});
    const SharedShape ball = SharedShape::ball(0.5f);
    const SharedShape cuboid = SharedShape::cuboid(1.0f, 2.0f);
    // The ball appears twice with the same pose p0; parts are kept as given and not merged.
    const Compound compound(Parts{{p0, ball}, {p1, cuboid}, {p0, ball}});
    const SimdCompositeShape* composite = compound.as_composite_shape();
    // The composite view is the compound object itself seen through its SimdCompositeShape base,
    // not a separate object.
    ASSERT_EQ(composite, static_cast<const SimdCompositeShape*>(&compound));

    // Parts 0 and 2 must both point at the very same ball object.
    const std::array<std::pair<Iso2, const Shape*>, 3> expected{{{p0, &ball.get()}, {p1, &cuboid.get()}, {p0, &ball.get()}}};
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        SeenPart seen = see_part(*composite, i);
        ASSERT_TRUE(seen.called);
        EXPECT_EQ(seen.pose, expected[i].first);
        EXPECT_EQ(seen.shape, expected[i].second);
        EXPECT_FALSE(seen.constraints);
    }
    // Ids beyond the parts call nothing.
    EXPECT_FALSE(see_part(*composite, 3).called);
    // INVALID_U32 is treated like any other out-of-range id.
    EXPECT_FALSE(see_part(*composite, INVALID_U32).called);

    // The typed form hands out the same parts.
    const Shape* typed = nullptr;
    compound.map_typed_part_at(1, [&](const Iso2* pose, const Shape& part, const NormalConstraints*) {
        EXPECT_EQ(*pose, p1);
        typed = &part;
    });
    EXPECT_EQ(typed, &cuboid.get());

    // The same shape in two parts is shared, not copied.
    EXPECT_EQ(ball.strong_count(), 3u);
}

TEST(Compound, BoxesAndTreeAgreeWithThePartBoxes) {
    const Iso2 pa = Iso2::new_({-2.0f, 0.0f}, PI / 6.0f);
    const Iso2 pb = Iso2::from_translation({3.0f, 1.0f});
    const SharedShape a = SharedShape::cuboid(1.0f, 0.5f);
    const SharedShape b = SharedShape::cuboid(0.5f, 1.5f);
    const Compound compound(Parts{{pa, a}, {pb, b}});

    ASSERT_EQ(compound.aabbs().size(), 2u);
    // Each stored box must equal, exactly, the part's own box at the part's pose.
    EXPECT_EQ(compound.aabbs()[0], a->compute_aabb(pa));
    EXPECT_EQ(compound.aabbs()[1], b->compute_aabb(pb));
    const Real c = std::cos(PI / 6.0f);
    const Real s = std::sin(PI / 6.0f);
    // Part a (half extents 1, 0.5) turned by 30° spans c·1 + s·0.5 ≈ 1.116 on either side of x =
    // −2 and s·1 + c·0.5 ≈ 0.933 on either side of y = 0. Part b (0.5, 1.5) at (3, 1) reaches x =
    // 3.5 and y = 2.5. The local box is the union, from about (−3.116, −0.933) to (3.5, 2.5).
    const Aabb expected{{-2.0f - (c + 0.5f * s), -(s + 0.5f * c)}, {3.5f, 2.5f}};
    expect_vec_near(compound.local_aabb().mins, expected.mins);
    expect_vec_near(compound.local_aabb().maxs, expected.maxs);
    EXPECT_EQ(compound.compute_local_aabb(), compound.local_aabb());
    // The tree's root box is the same as the overall local box.
    EXPECT_EQ(compound.qbvh().root_aabb(), compound.local_aabb());

    // The tree holds the part ids with their boxes.
    const auto& proxies = compound.qbvh().proxies();
    ASSERT_EQ(proxies.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // Each leaf carries its part's index as data, in input order, and the node box is that
        // part's stored box.
        EXPECT_EQ(proxies[i].data, i);
        EXPECT_EQ(compound.qbvh().node_aabb(proxies[i].node), compound.aabbs()[i]);
    }

    const Iso2 pose = Iso2::new_({10.0f, -1.0f}, 1.0f);
    // The world box is expected to be the local box carried through the pose.
    EXPECT_EQ(compound.compute_aabb(pose), compound.local_aabb().transform_by(pose));
}

TEST(Compound, OnePartHasThatPartsBoxAndOneLeaf) {
    const Iso2 pose = Iso2::new_({1.0f, -1.0f}, 0.3f);
    const SharedShape part = SharedShape::cuboid(2.0f, 1.0f);
    const Compound compound(Parts{{pose, part}});
    EXPECT_EQ(compound.local_aabb(), part->compute_aabb(pose));
    EXPECT_EQ(compound.qbvh().proxies().size(), 1u);
    const MassProperties mp = compound.mass_properties(3.0f);
    // With a single part, the compound's mass properties are that part's own, moved by its pose,
    // within the given tolerances.
    const MassProperties expected = part->mass_properties(3.0f).transform_by(pose);
    EXPECT_TRUE(mp.relative_eq(expected, 1e-6f, 1e-5f)) << mp << " vs " << expected;
}

TEST(Compound, MassPropertiesOfTwoCuboidsFollowTheParallelAxisRule) {
    const Real density = 2.0f;
    struct Box {
        Vec2 half;
        Iso2 pose;
    };
    const std::array<Box, 2> boxes{{{{1.0f, 0.5f}, Iso2::new_({-2.0f, 0.0f}, PI / 6.0f)},
                                    {{0.5f, 1.5f}, Iso2::from_translation({3.0f, 1.0f})}}};
    Parts parts;
    Real mass = 0.0f;
    Vec2 weighted{};
    for (const Box& b : boxes) {
        parts.emplace_back(b.pose, SharedShape::cuboid(b.half.x, b.half.y));
        // A cuboid's area is 4·hx·hy, so the masses are 2·4·1·0.5 = 4 and 2·4·0.5·1.5 = 6, for a
        // total of 10.
        const Real m = density * 4.0f * b.half.x * b.half.y;
        mass += m;
        weighted += b.pose.translation * m;
    }
    // (4·(−2, 0) + 6·(3, 1)) / 10 = (1.0, 0.6).
    const Vec2 com = weighted / mass;
    Real inertia = 0.0f;
    for (const Box& b : boxes) {
        const Real m = density * 4.0f * b.half.x * b.half.y;
        const Real w = 2.0f * b.half.x;
        const Real h = 2.0f * b.half.y;
        // Own inertia (the same at any rotation) plus the shift to the common centre.
        inertia += m * (w * w + h * h) / 12.0f + m * (b.pose.translation - com).norm_squared();
    }

    const Compound compound(std::move(parts));
    const MassProperties mp = compound.mass_properties(density);
    EXPECT_NEAR(mp.mass(), mass, 1e-4f);
    expect_vec_near(mp.local_center_of_mass, com);
    EXPECT_NEAR(mp.principal_inertia(), inertia, 1e-3f);
    // Rebuilding a compound from the same shapes() list through the factory must give identical
    // mass properties.
    EXPECT_EQ(SharedShape::compound(compound.shapes())->mass_properties(density), mp);
}

TEST(Compound, SpheresAndThicknesses) {
    // A box from (0, 0) to (6, 8): centre (3, 4), radius half the diagonal.
    const Compound boxed(Parts{{Iso2::from_translation({3.0f, 4.0f}), SharedShape::cuboid(3.0f, 4.0f)}});
    // The box spans 6 by 8, so half its diagonal is 5.
    const BoundingSphere sphere = boxed.compute_local_bounding_sphere();
    EXPECT_EQ(sphere.center, (Vec2{3.0f, 4.0f}));
    EXPECT_FLOAT_EQ(sphere.radius, 5.0f);

    const SharedShape ball = SharedShape::ball(2.0f);
    const SharedShape segment = SharedShape::segment({0.0f, 0.0f}, {1.0f, 0.0f});
    const SharedShape cuboid = SharedShape::cuboid(1.0f, 3.0f);
    // A ball whose radius is NaN.
    const SharedShape nan_ball = SharedShape::ball(std::nanf(""));
    struct Case {
        const char* what;
        Parts parts;
        Real thickness;
        Real angular;
    };
    // The expected thickness is the smallest among the parts (0 for the segment, 1 for the cuboid,
    // the NaN ball ignored), and the expected angular thickness is the largest (π whenever a ball
    // is present, π/2 for the cuboid alone).
    const Case cases[] = {
        {"ball and segment", {{Iso2::identity(), ball}, {Iso2::identity(), segment}}, 0.0f, PI},
        {"ball and cuboid", {{Iso2::identity(), ball}, {Iso2::identity(), cuboid}}, 1.0f, PI},
        {"cuboid alone", {{Iso2::identity(), cuboid}}, 1.0f, FRAC_PI_2},
        {"a NaN part value is skipped", {{Iso2::identity(), nan_ball}, {Iso2::identity(), cuboid}}, 1.0f, PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Compound compound(c.parts);
        // Compared exactly, since the value is taken from one part without arithmetic on it.
        EXPECT_EQ(compound.ccd_thickness(), c.thickness);
        EXPECT_EQ(compound.ccd_angular_thickness(), c.angular);
    }
}

TEST(Compound, ShapeCapabilitiesAndDowncasts) {
    const SharedShape shape = SharedShape::compound({{Iso2::identity(), SharedShape::ball(1.0f)}});
    EXPECT_EQ(shape->shape_type(), ShapeType::Compound);
    EXPECT_EQ(shape->as_typed_shape().kind, ShapeType::Compound);
    // A compound is never reported convex and offers neither a support map nor a polygonal feature
    // map.
    EXPECT_FALSE(shape->is_convex());
    EXPECT_EQ(shape->as_support_map(), nullptr);
    EXPECT_FALSE(shape->as_polygonal_feature_map().has_value());
    EXPECT_FALSE(shape->feature_normal_at_point(FeatureId::face(0), {1.0f, 0.0f}).has_value());
    ASSERT_NE(shape->as_compound(), nullptr);
    // The composite view and the compound downcast point at the same object.
    EXPECT_EQ(shape->as_composite_shape(), static_cast<const SimdCompositeShape*>(shape->as_compound()));
    EXPECT_EQ(shape->as_polyline(), nullptr);
    EXPECT_EQ(shape->as_heightfield(), nullptr);
    EXPECT_EQ(shape->as_ball(), nullptr);

    SharedShape copy = shape;
    // While `shape` and `copy` share one compound, make_mut gives `copy` its own, so afterwards
    // the two handles no longer point at the same object.
    ASSERT_NE(copy.make_mut().as_compound_mut(), nullptr);
    EXPECT_FALSE(copy.ptr_eq(shape));
}

TEST(Compound, CloneSharesThePartsAndDebugTextListsTheFields) {
    const SharedShape part = SharedShape::cuboid(1.0f, 1.0f);
    const Compound compound(Parts{{Iso2::from_translation({1.0f, 0.0f}), part}});
    // Two owners: `part` and the one stored part.
    EXPECT_EQ(part.strong_count(), 2u);
    {
        // The clone holds its parts by shared handle, so the count rises to 3 and ptr_eq holds;
        // its cached boxes and tree root equal the original's.
        std::unique_ptr<Shape> copy = compound.clone_dyn();
        const Compound* c = copy->as_compound();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(part.strong_count(), 3u);
        EXPECT_TRUE(c->shapes()[0].second.ptr_eq(part));
        EXPECT_EQ(c->aabbs(), compound.aabbs());
        EXPECT_EQ(c->local_aabb(), compound.local_aabb());
        EXPECT_EQ(c->qbvh().root_aabb(), compound.qbvh().root_aabb());
    }
    // Destroying the clone at the end of the block releases its hold on the part.
    EXPECT_EQ(part.strong_count(), 2u);

    std::ostringstream os;
    os << compound;
    const std::string text = os.str();
    // rfind with position 0 returns 0 only when the text starts with the given prefix.
    EXPECT_EQ(text.rfind("Compound { shapes: [(Iso2 { cos: 1, sin: 0, translation: [1, 0] }, SharedShape(Cuboid(", 0), 0u)
        << text;
    const auto qbvh = text.find(", qbvh: Qbvh {");
    const auto aabbs = text.find(", aabbs: [");
    const auto aabb = text.find(", aabb: Aabb");
    // The debug text lists the tree, then the per-part boxes, then the overall box; ", aabbs: ["
    // and ", aabb: Aabb" are searched separately so the two cannot match each other.
    EXPECT_TRUE(qbvh != std::string::npos && qbvh < aabbs && aabbs < aabb) << text;
}

TEST(Compound, ScalingScalesEachPartInItsFrameAndTheTranslations) {
    const Iso2 rotated = Iso2::new_({1.0f, 1.0f}, 0.7f);
    const Compound compound(Parts{{rotated, SharedShape::ball(1.0f)}, {Iso2::identity(), SharedShape::cuboid(1.0f, 2.0f)}});

    std::unique_ptr<Shape> scaled = compound.scale_dyn({2.0f, 1.0f}, 16);
    ASSERT_NE(scaled, nullptr);
    const Compound* c = scaled->as_compound();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->shapes().size(), 2u);
    // A non-uniform scale turns the ball into a polygon; the translation (1, 1) becomes (2, 1) and
    // the rotation stays.
    EXPECT_NE(c->shapes()[0].second->as_convex_polygon(), nullptr);
    // Translations are scaled componentwise: (1, 1)·(2, 1) = (2, 1).
    EXPECT_EQ(c->shapes()[0].first.translation, (Vec2{2.0f, 1.0f}));
    EXPECT_EQ(c->shapes()[0].first.rotation, rotated.rotation);
    ASSERT_NE(c->shapes()[1].second->as_cuboid(), nullptr);
    // The cuboid sits at the identity, so its half extents (1, 2) scale to (2, 2).
    EXPECT_EQ(c->shapes()[1].second->as_cuboid()->half_extents, (Vec2{2.0f, 2.0f}));
    // New boxes for the new parts.
    EXPECT_EQ(c->aabbs()[1], (Aabb{{-2.0f, -2.0f}, {2.0f, 2.0f}}));
    // The rebuilt part box must match the new polygon at its new pose.
    EXPECT_EQ(c->aabbs()[0], c->shapes()[0].second->compute_aabb(c->shapes()[0].first));

    // A part that cannot be scaled (a ball flattened to a line) gives nothing.
    EXPECT_EQ(compound.scale_dyn({0.0f, 1.0f}, 16), nullptr);
}

TEST(Compound, DecomposeTrimeshMergesTrianglesIntoConvexPieces) {
    // One triangle: one triangle part at the identity pose.
    const MeshData single{{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}}, {{0, 1, 2}}};
    // Returns an optional that is empty when no valid compound can be formed.
    std::optional<Compound> one = Compound::decompose_trimesh(single);
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->shapes().size(), 1u);
    EXPECT_EQ(one->shapes()[0].first, Iso2::identity());
    const Triangle* tri = one->shapes()[0].second->as_triangle();
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->a, (Vec2{0.0f, 0.0f}));
    EXPECT_EQ(tri->b, (Vec2{1.0f, 0.0f}));
    EXPECT_EQ(tri->c, (Vec2{0.0f, 1.0f}));

    // A square of two triangles merges into one polygon with the square's mass.
    const MeshData square{{{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}, {{0, 1, 2}, {0, 2, 3}}};
    std::optional<Compound> merged = Compound::decompose_trimesh(square);
    ASSERT_TRUE(merged.has_value());
    ASSERT_EQ(merged->shapes().size(), 1u);
    EXPECT_NE(merged->shapes()[0].second->as_convex_polygon(), nullptr);
    // Two by two square, density 1.5: the same as a cuboid with half extents (1, 1), mass 6.
    const MassProperties expected = MassProperties::from_cuboid(1.5f, {1.0f, 1.0f});
    EXPECT_TRUE(merged->mass_properties(1.5f).relative_eq(expected, 1e-6f, 1e-5f));
    EXPECT_EQ(merged->local_aabb(), (Aabb{{-1.0f, -1.0f}, {1.0f, 1.0f}}));

    // An L of three squares keeps a reflex corner: more than one piece, together the L's mass.
    const MeshData ell{{{0.0f, 0.0f}, {2.0f, 0.0f}, {2.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 2.0f}, {0.0f, 2.0f}},
                       {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}};
    // The three unit squares have centres (0.5, 0.5), (1.5, 0.5) and (0.5, 1.5), so at density 1
    // the mass is 3 and the centre is (2.5/3, 2.5/3) = (5/6, 5/6).
    std::optional<Compound> pieces = Compound::decompose_trimesh(ell);
    ASSERT_TRUE(pieces.has_value());
    // The reflex corner at (1, 1) keeps the L from becoming a single convex piece.
    EXPECT_GE(pieces->shapes().size(), 2u);
    const MassProperties ell_mp = pieces->mass_properties(1.0f);
    EXPECT_NEAR(ell_mp.mass(), 3.0f, 1e-5f);
    expect_vec_near(ell_mp.local_center_of_mass, {5.0f / 6.0f, 5.0f / 6.0f});
}

TEST(Compound, DecomposeTrimeshGivesNothingForNoTrianglesOrABadPiece) {
    // A mesh without triangles has no piece; it must not reach the empty-compound error.
    const MeshData empty{{{0.0f, 0.0f}, {1.0f, 0.0f}}, {}};
    // An empty triangle list yields an empty optional instead of aborting.
    EXPECT_FALSE(Compound::decompose_trimesh(empty).has_value());

    // Two triangles merging into a quad whose two corners coincide: not a valid polygon.
    const MeshData bad{{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}, {{0, 1, 2}, {0, 2, 3}}};
    EXPECT_FALSE(Compound::decompose_trimesh(bad).has_value());
}

// A part at a pose that is not a number is lost, but only that part: the others still answer
// rays, containment and projections.
TEST(Compound, APartAtANaNPoseHidesOnlyItself) {
    // Part 0 has a NaN translation, part 2 a NaN rotation; only the ball at (3, 0) has a valid
    // pose.
    const Compound compound(Parts{{Iso2::new_({NAN, 0.0f}, 0.0f), SharedShape::ball(0.5f)},
                                  {Iso2::from_translation({3.0f, 0.0f}), SharedShape::ball(0.5f)},
                                  {Iso2::new_({-3.0f, 0.0f}, NAN), SharedShape::cuboid(0.5f, 0.5f)}});
    EXPECT_TRUE(compound.contains_local_point({3.0f, 0.2f}));
    // The origin would lie inside part 0 if its pose were a number.
    EXPECT_FALSE(compound.contains_local_point({0.0f, 0.0f}));
    const std::optional<Real> t = compound.cast_local_ray({{3.0f, 5.0f}, {0.0f, -1.0f}}, 100.0f, true);
    ASSERT_TRUE(t.has_value());
    // From (3, 5) straight down, the top of the radius-0.5 ball at y = 0.5 is reached after 4.5.
    EXPECT_FLOAT_EQ(*t, 4.5f);
    const PointProjection p = compound.project_local_point({3.0f, 2.0f}, false);
    expect_vec_near(p.point, {3.0f, 0.5f});
    // The NaN parts must not make the overall box NaN.
    EXPECT_FALSE(std::isnan(compound.compute_local_aabb().mins.x));
}

TEST(Compound, RayCastsAndPointQueriesAskTheNearestPart) {
    // Two unit squares side by side, the second one rotated by a quarter turn (same outline).
    const Compound compound(Parts{{Iso2::identity(), SharedShape::cuboid(0.5f, 0.5f)},
                                  {Iso2::new_({3.0f, 0.0f}, FRAC_PI_2), SharedShape::cuboid(0.5f, 0.5f)}});

    const Ray from_left{{-5.0f, 0.0f}, {1.0f, 0.0f}};
    // From x = −5 the first square's left side at x = −0.5 is 4.5 away.
    EXPECT_FLOAT_EQ(*compound.cast_local_ray(from_left, 100.0f, true), 4.5f);
    const auto hit = compound.cast_local_ray_and_get_normal(from_left, 100.0f, true);
    ASSERT_TRUE(hit.has_value());
    expect_vec_near(hit->normal, {-1.0f, 0.0f});
    // Between the squares toward the second one: its normal comes back in the compound's frame.
    const Ray between{{1.5f, 0.2f}, {1.0f, 0.0f}};
    // From (1.5, 0.2) the second square's left side at x = 2.5 is 1.0 away. Its normal is (−1, 0)
    // in the compound's frame although the part itself is turned a quarter turn.
    const auto second = compound.cast_local_ray_and_get_normal(between, 100.0f, true);
    ASSERT_TRUE(second.has_value());
    EXPECT_FLOAT_EQ(second->time_of_impact, 1.0f);
    expect_vec_near(second->normal, {-1.0f, 0.0f});
    // The maximum time ends before any part.
    EXPECT_FALSE(compound.cast_local_ray(from_left, 4.0f, true).has_value());
    // At y = 2 the ray passes above both squares, whose tops are at y = 0.5.
    EXPECT_FALSE(compound.intersects_local_ray({{-5.0f, 2.0f}, {1.0f, 0.0f}}, 100.0f));

    const PointProjection near_first = compound.project_local_point({1.2f, 0.1f}, false);
    EXPECT_FALSE(near_first.is_inside);
    // (1.2, 0.1) is 0.7 from the first square's side at x = 0.5 and 1.3 from the second's at x =
    // 2.5, so the first square wins.
    expect_vec_near(near_first.point, {0.5f, 0.1f});
    const PointProjection near_second = compound.project_local_point({1.9f, 0.1f}, false);
    // (1.9, 0.1) is 1.4 from the first square and 0.6 from the second, so the second square wins.
    expect_vec_near(near_second.point, {2.5f, 0.1f});
    const PointProjection inside = compound.project_local_point({3.1f, 0.2f}, true);
    EXPECT_TRUE(inside.is_inside);
    // A solid projection of an inside point returns the point itself, unchanged.
    EXPECT_EQ(inside.point, (Vec2{3.1f, 0.2f}));
    // The compound reports no specific feature for a projection.
    EXPECT_EQ(compound.project_local_point_and_get_feature({3.1f, 0.2f}).second, FeatureId::unknown());
    // Inside the second square the nearest side is its top at y = 0.5, which is 0.3 away; inside
    // distances are negative.
    EXPECT_NEAR(compound.distance_to_local_point({3.1f, 0.2f}, false), -0.3f, 1e-5f);
    EXPECT_TRUE(compound.contains_local_point({3.1f, 0.2f}));
    // (1.5, 0) lies in the gap between the squares.
    EXPECT_FALSE(compound.contains_local_point({1.5f, 0.0f}));
    // A projection exactly at the maximum distance is accepted.
    EXPECT_TRUE(compound.project_local_point_with_max_dist({1.0f, 0.0f}, false, 0.5f).has_value());
    EXPECT_FALSE(compound.project_local_point_with_max_dist({1.0f, 0.0f}, false, 0.49f).has_value());
}
