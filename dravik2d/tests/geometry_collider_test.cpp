/*
 * Tests for ColliderBuilder and Collider: the defaults and shape produced by each builder
 * constructor, and the decompositions and mesh conversions that can fail. They also cover how a
 * collider's mass comes from a density, a mass or a given record, which setters add which change
 * flags, and the enable states. The rest checks shape sharing on copy and on mutable access, what
 * copy_from keeps, and the bounding boxes. Every test builds colliders directly with build(),
 * without any set, and reads or edits their public fields. Failures are checked as empty
 * optionals, a MeshConverterError alternative, or an abort with a fixed message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <variant>
#include <vector>

#include "dravik2d/src/geometry/collider.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/shape_type.hpp"

using namespace dravik2d;
using vistel2d::ShapeType;

namespace {

// Used below, where a unit ball's area is π.
constexpr Real PI = vistel2d::PI;

}  // namespace

// Checks every field of default_().build(); some flag sets are compared as raw bit values.
TEST(ColliderBuilder, DefaultBuildsAHalfUnitBallWithEveryFlag) {
    const Collider c = ColliderBuilder::default_().build();
    EXPECT_EQ(c.shape->shape_type(), ShapeType::Ball);
    // A ball's bounding sphere has the ball's radius, so 0.5 here means a radius of one half.
    EXPECT_EQ(c.shape->compute_local_bounding_sphere().radius, 0.5f);
    EXPECT_EQ(c.mass_source.kind, ColliderMassProps::Kind::Density);
    EXPECT_EQ(c.density(), 1.0f);
    EXPECT_EQ(c.friction, 0.5f);
    EXPECT_EQ(c.restitution, 0.0f);
    EXPECT_EQ(c.friction_combine_rule, CombineRule::Mean);
    EXPECT_EQ(c.restitution_combine_rule, CombineRule::Mean);
    EXPECT_EQ(c.collision_groups, (GroupMembership{Group::ALL, Group::ALL}));
    EXPECT_EQ(c.solver_groups, (GroupMembership{Group::ALL, Group::ALL}));
    EXPECT_EQ(c.active_collision_types.bits(), 0x000Fu);
    EXPECT_TRUE(c.active_hooks.is_empty());
    EXPECT_TRUE(c.active_events.is_empty());
    EXPECT_TRUE(c.is_enabled());
    EXPECT_FALSE(c.is_sensor);
    EXPECT_EQ(c.changes.bits(), 0x1FFu);
    EXPECT_EQ(c.proxy_index, 0xFFFFFFFFu);
    EXPECT_FALSE(c.parent.has_value());
    EXPECT_EQ(c.position, Iso2::identity());
    EXPECT_EQ(c.contact_skin, 0.0f);
    EXPECT_EQ(c.contact_force_event_threshold, 0.0f);
}

TEST(ColliderBuilder, ConstructorsMakeTheirShapes) {
    // A unit square as four vertices and two triangles, reused by the mesh, polyline and hull
    // constructors.
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<TriangleIndices> triangles{{0, 1, 2}, {0, 2, 3}};
    struct Case {
        const char* name;
        ColliderBuilder builder;
        ShapeType type;
    };
    const Case cases[] = {
        {"ball", ColliderBuilder::ball(1), ShapeType::Ball},
        {"cuboid", ColliderBuilder::cuboid(1, 2), ShapeType::Cuboid},
        {"round_cuboid", ColliderBuilder::round_cuboid(1, 2, 0.1f), ShapeType::RoundCuboid},
        {"capsule_x", ColliderBuilder::capsule_x(1, 0.5f), ShapeType::Capsule},
        {"capsule_y", ColliderBuilder::capsule_y(1, 0.5f), ShapeType::Capsule},
        {"capsule_from_endpoints", ColliderBuilder::capsule_from_endpoints({0, 0}, {1, 1}, 0.5f), ShapeType::Capsule},
        {"segment", ColliderBuilder::segment({0, 0}, {1, 0}), ShapeType::Segment},
        {"triangle", ColliderBuilder::triangle({0, 0}, {1, 0}, {0, 1}), ShapeType::Triangle},
        {"round_triangle", ColliderBuilder::round_triangle({0, 0}, {1, 0}, {0, 1}, 0.1f), ShapeType::RoundTriangle},
        {"halfspace", ColliderBuilder::halfspace({0, 1}), ShapeType::HalfSpace},
        {"polyline", ColliderBuilder::polyline(square), ShapeType::Polyline},
        {"trimesh", ColliderBuilder::trimesh(square, triangles), ShapeType::TriMesh},
        {"trimesh_with_flags", ColliderBuilder::trimesh_with_flags(square, triangles, TriMeshFlags::MERGE_VERTICES),
         ShapeType::TriMesh},
        {"heightfield", ColliderBuilder::heightfield({0, 1, 0}, {2, 1}), ShapeType::HeightField},
        {"compound", ColliderBuilder::compound({{Iso2::identity(), SharedShape::ball(1)}}), ShapeType::Compound},
        {"convex_hull", *ColliderBuilder::convex_hull(square), ShapeType::ConvexPolygon},
        {"round_convex_hull", *ColliderBuilder::round_convex_hull(square, 0.1f), ShapeType::RoundConvexPolygon},
        {"convex_polyline", *ColliderBuilder::convex_polyline(square), ShapeType::ConvexPolygon},
        {"round_convex_polyline", *ColliderBuilder::round_convex_polyline(square, 0.1f), ShapeType::RoundConvexPolygon},
    };
    // Whatever the constructor, build() starts with every change flag set and the default friction
    // of 0.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Collider built = c.builder.build();
        EXPECT_EQ(built.shape->shape_type(), c.type);
        EXPECT_EQ(built.changes, ColliderChanges::all());
        EXPECT_EQ(built.friction, 0.5f);
    }
    // Points on one line make no polygon.
    const std::vector<Vec2> line{{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FALSE(ColliderBuilder::convex_hull(line).has_value());
    // The rounded hull refuses collinear points in the same way.
    EXPECT_FALSE(ColliderBuilder::round_convex_hull(line, 0.1f).has_value());
}

TEST(ColliderBuilder, DecompositionsBuildCompoundsOrNothing) {
    // An L of area 3 within its 2×2 box, as a closed ring of segments.
    const std::vector<Vec2> ell{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    std::vector<std::array<std::uint32_t, 2>> ring;
    // Joins vertex i to i + 1, with % 6 closing the ring: i = 5 gives {5, 0}.
    for (std::uint32_t i = 0; i < 6; ++i) ring.push_back({i, (i + 1) % 6});
    // With the default parameters the L splits into two pieces, while this looser threshold of 0.5
    // leaves it as one, as the expected counts below show.
    vistel2d::DecompositionParameters loose;
    loose.concavity_threshold = 0.5f;

    struct Case {
        const char* name;
        // Optional, because a decomposition can leave no piece and then returns no builder.
        std::optional<ColliderBuilder> builder;
        std::size_t parts;
        ShapeType part_type;
    };
    const Case cases[] = {
        {"convex_decomposition", ColliderBuilder::convex_decomposition(ell, ring), 2, ShapeType::ConvexPolygon},
        {"round_convex_decomposition", ColliderBuilder::round_convex_decomposition(ell, ring, 0.1f), 2,
         ShapeType::RoundConvexPolygon},
        {"convex_decomposition_with_params", ColliderBuilder::convex_decomposition_with_params(ell, ring, loose), 1,
         ShapeType::ConvexPolygon},
        {"round_convex_decomposition_with_params",
         ColliderBuilder::round_convex_decomposition_with_params(ell, ring, loose, 0.1f), 1,
         ShapeType::RoundConvexPolygon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.builder.has_value());
        const Collider built = c.builder->build();
        // The built shape must be a compound; ASSERT stops the case before its parts are read.
        const vistel2d::Compound* compound = built.shape->as_compound();
        ASSERT_NE(compound, nullptr);
        ASSERT_EQ(compound->shapes().size(), c.parts);
        // Every piece has the case's shape type, rounded for the round_ constructors.
        for (const auto& [pose, part] : compound->shapes()) EXPECT_EQ(part->shape_type(), c.part_type);
        EXPECT_EQ(built.friction, 0.5f);
    }

    // Points on one line, or no segment at all, leave no piece: no builder, and the caller goes on.
    const std::vector<Vec2> line{{0, 0}, {1, 0}, {2, 0}};
    const std::vector<std::array<std::uint32_t, 2>> line_ring{{0, 1}, {1, 2}, {2, 0}};
    EXPECT_FALSE(ColliderBuilder::convex_decomposition(line, line_ring).has_value());
    EXPECT_FALSE(ColliderBuilder::round_convex_decomposition(line, line_ring, 0.1f).has_value());
    // An empty segment list, or an empty vertex list, also yields no builder.
    EXPECT_FALSE(ColliderBuilder::convex_decomposition_with_params(ell, {}, loose).has_value());
    EXPECT_FALSE(ColliderBuilder::round_convex_decomposition_with_params({}, ring, loose, 0.1f).has_value());
}

TEST(ColliderBuilder, ConvertedTrimeshPlacesTheConvertedShape) {
    // A rectangle 4 × 2 centred on (3, 1), turned by a quarter turn.
    const std::vector<Vec2> vertices{{2, -1}, {4, -1}, {4, 3}, {2, 3}};
    const std::vector<TriangleIndices> indices{{0, 1, 2}, {0, 2, 3}};

    // AlignedBox gives a cuboid posed at the box centre (3, 1), so its AABB spans the vertices
    // exactly, from (2, -1) to (4, 3).
    auto aligned = ColliderBuilder::converted_trimesh(vertices, indices, {MeshConverter::Kind::AlignedBox});
    ASSERT_TRUE(std::holds_alternative<ColliderBuilder>(aligned));
    const Collider box = std::get<ColliderBuilder>(aligned).build();
    EXPECT_EQ(box.shape->shape_type(), ShapeType::Cuboid);
    EXPECT_EQ(box.position, Iso2::from_translation({3, 1}));
    EXPECT_EQ(box.compute_aabb(), (Aabb{{2, -1}, {4, 3}}));

    // The oriented fit is checked with tolerances on two box edges and on the area, 2 × 4 = 8,
    // rather than exactly.
    auto oriented = ColliderBuilder::converted_trimesh(vertices, indices, {MeshConverter::Kind::OrientedBox});
    ASSERT_TRUE(std::holds_alternative<ColliderBuilder>(oriented));
    const Collider obb = std::get<ColliderBuilder>(oriented).build();
    const Aabb obb_box = obb.compute_aabb();
    EXPECT_NEAR(obb_box.mins.x, 2, 1e-5f);
    EXPECT_NEAR(obb_box.maxs.y, 3, 1e-5f);
    EXPECT_NEAR(obb.volume(), 8, 1e-4f);

    // A converter built only from flags keeps the mesh as a TriMesh.
    auto mesh = ColliderBuilder::converted_trimesh(vertices, indices, MeshConverter::with_flags(TriMeshFlags::empty()));
    ASSERT_TRUE(std::holds_alternative<ColliderBuilder>(mesh));
    EXPECT_EQ(std::get<ColliderBuilder>(mesh).shape->shape_type(), ShapeType::TriMesh);

    const std::vector<Vec2> line{{0, 0}, {1, 0}, {2, 0}};
    // Three collinear points have no hull, so the error alternative is returned; operator<< prints
    // it as the text below.
    auto failed = ColliderBuilder::converted_trimesh(line, {{0, 1, 2}}, {MeshConverter::Kind::ConvexHull});
    ASSERT_TRUE(std::holds_alternative<MeshConverterError>(failed));
    std::ostringstream text;
    text << std::get<MeshConverterError>(failed);
    EXPECT_EQ(text.str(), "convex-hull computation failed");

    // Vertices past the range of floats leave no box to fit; finite ones near its end still give one.
    constexpr Real inf = std::numeric_limits<Real>::infinity();
    const std::vector<Vec2> overflowed{{-inf, -inf}, {inf, -1e38f}, {2e38f, inf}};
    auto refused = ColliderBuilder::converted_trimesh(overflowed, {{0, 1, 2}}, {MeshConverter::Kind::OrientedBox});
    ASSERT_TRUE(std::holds_alternative<MeshConverterError>(refused));
    // A NaN coordinate is refused in the same way.
    const std::vector<Vec2> nan_vertex{{0, 0}, {1, 0}, {0, std::numeric_limits<Real>::quiet_NaN()}};
    EXPECT_TRUE(std::holds_alternative<MeshConverterError>(
        ColliderBuilder::converted_trimesh(nan_vertex, {{0, 1, 2}}, {MeshConverter::Kind::OrientedBox})));
    // Coordinates up to 3e38, still finite floats, are accepted.
    const std::vector<Vec2> far{{-3e38f, -3e38f}, {3e38f, -1e38f}, {2e38f, 3e38f}};
    EXPECT_TRUE(std::holds_alternative<ColliderBuilder>(
        ColliderBuilder::converted_trimesh(far, {{0, 1, 2}}, {MeshConverter::Kind::OrientedBox})));

    // Converting an empty point set aborts with this message instead of returning an error.
    EXPECT_DEATH(MeshConverter{MeshConverter::Kind::AlignedBox}.convert({}, {}),
                 "Point cloud Aabb construction: the input iterator should yield at least one point.");
}

TEST(Collider, MassPropertiesByDensityMassOrRecord) {
    // A 2 × 1 box: area 2, inertia per unit mass (4 + 1) / 12.
    Collider c = ColliderBuilder::cuboid(1, 0.5f).density(3).build();
    // Density 3 × area 2 gives mass 6, and the inertia is 6 × 5 / 12 = 2.5.
    EXPECT_FLOAT_EQ(c.mass(), 6);
    EXPECT_FLOAT_EQ(c.mass_properties().principal_inertia(), 6 * 5.0f / 12);
    EXPECT_FLOAT_EQ(c.volume(), 2);
    EXPECT_EQ(c.density(), 3);

    // A mass rescales the unit-density inertia.
    c = ColliderBuilder::cuboid(1, 0.5f).mass(10).build();
    EXPECT_EQ(c.mass(), 10);
    EXPECT_FLOAT_EQ(c.mass_properties().mass(), 10);
    EXPECT_FLOAT_EQ(c.mass_properties().principal_inertia(), 10 * 5.0f / 12);
    // Density is derived back as mass over area: 10 / 2 = 5.
    EXPECT_FLOAT_EQ(c.density(), 5);

    // The record, with mass 4, replaces whatever the ball's shape would give. Density is then that
    // mass over the unit ball's area: 4 / π.
    const MassProperties record = MassProperties::new_({1, 2}, 4, 3);
    c = ColliderBuilder::ball(1).mass_properties(record).build();
    EXPECT_EQ(c.mass_properties(), record);
    EXPECT_FLOAT_EQ(c.mass(), 4);
    EXPECT_FLOAT_EQ(c.density(), 4 / PI);

    // Zero density or mass: no mass at all, whatever the shape.
    for (const ColliderBuilder& zero : {ColliderBuilder::ball(1).density(0), ColliderBuilder::ball(1).mass(0)}) {
        const Collider z = zero.build();
        EXPECT_TRUE(z.mass_properties().is_zero());
        EXPECT_EQ(z.mass(), 0);
    }
    // A shape without area has no mass to rescale.
    EXPECT_TRUE(
        ColliderBuilder::segment({0, 0}, {1, 0}).mass(2).build().mass_properties().inverse_angular_inertia_sqrt ==
        0.0f);
}

TEST(Collider, MassSettersFlagOnlyRealChanges) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    Collider c = ColliderBuilder::ball(1).build();
    // Flags are cleared so each setter below is judged on its own; the ball was built with the
    // default density of 1.
    c.changes = ColliderChanges::empty();

    c.set_density(1);  // the current choice
    EXPECT_TRUE(c.changes.is_empty());
    c.set_density(nan);  // NaN never equals
    EXPECT_EQ(c.changes, ColliderChanges::LOCAL_MASS_PROPERTIES);

    c.changes = ColliderChanges::empty();
    // Switching from density to mass is a change, and setting the same mass again sets no flag.
    c.set_mass(2);
    EXPECT_EQ(c.changes, ColliderChanges::LOCAL_MASS_PROPERTIES);
    c.changes = ColliderChanges::empty();
    c.set_mass(2);
    EXPECT_TRUE(c.changes.is_empty());
    c.set_density(2);  // same number, other kind
    EXPECT_EQ(c.changes, ColliderChanges::LOCAL_MASS_PROPERTIES);

    const MassProperties record = MassProperties::new_({0, 1}, 2, 3);
    c.changes = ColliderChanges::empty();
    // The first record is a change, and the same record set again is not.
    c.set_mass_properties(record);
    EXPECT_EQ(c.changes, ColliderChanges::LOCAL_MASS_PROPERTIES);
    c.changes = ColliderChanges::empty();
    c.set_mass_properties(record);
    EXPECT_TRUE(c.changes.is_empty());
    c.set_density(1);  // leaving the record always counts
    EXPECT_EQ(c.changes, ColliderChanges::LOCAL_MASS_PROPERTIES);
    // set_density replaces the record as the mass source.
    EXPECT_EQ(c.mass_source.kind, ColliderMassProps::Kind::Density);
}

TEST(Collider, SettersAddTheirFlagsWhenTheValueChanges) {
    const GroupMembership only_group_2{Group::GROUP_2, Group::GROUP_2};
    struct Case {
        const char* name;
        // Plain function pointer: the captureless lambdas in the table convert to it.
        void (*edit)(Collider&);
        ColliderChanges flag;
    };
    const Case cases[] = {
        {"set_sensor", [](Collider& c) { c.set_sensor(true); }, ColliderChanges::TYPE},
        {"set_collision_groups",
         [](Collider& c) {
             c.set_collision_groups({Group::GROUP_2, Group::GROUP_2});
         },
         ColliderChanges::GROUPS},
        {"set_solver_groups",
         [](Collider& c) {
             c.set_solver_groups({Group::GROUP_2, Group::GROUP_2});
         },
         ColliderChanges::GROUPS},
        {"set_enabled", [](Collider& c) { c.set_enabled(false); }, ColliderChanges::ENABLED_OR_DISABLED},
        {"set_shape", [](Collider& c) { c.set_shape(SharedShape::cuboid(1, 1)); }, ColliderChanges::SHAPE},
        {"shape_mut", [](Collider& c) { c.shape_mut(); }, ColliderChanges::SHAPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Collider collider = ColliderBuilder::ball(1).build();
        // Starting from MODIFIED alone, the result must be MODIFIED plus exactly the case's own
        // flag.
        collider.changes = ColliderChanges::MODIFIED;
        c.edit(collider);
        EXPECT_EQ(collider.changes, ColliderChanges::MODIFIED | c.flag);
    }

    // Writing the current value changes no flag.
    Collider c = ColliderBuilder::ball(1).build();
    c.changes = ColliderChanges::empty();
    c.set_sensor(false);
    c.set_enabled(true);
    // Writing {} sets no flag, so the test expects GroupMembership{} to equal the builder's
    // default groups.
    c.set_collision_groups({});
    c.set_solver_groups({});
    EXPECT_TRUE(c.changes.is_empty());
    c.set_solver_groups(only_group_2);
    EXPECT_EQ(c.solver_groups, only_group_2);
    // Setting solver groups leaves the collision groups as they were.
    EXPECT_EQ(c.collision_groups, GroupMembership{});
}

TEST(Collider, EnabledStatesFollowTheUserAndTheParent) {
    Collider c = ColliderBuilder::ball(1).build();
    c.set_enabled(false);
    EXPECT_EQ(c.enabled, ColliderEnabledState::Disabled);
    c.set_enabled(true);
    EXPECT_EQ(c.enabled, ColliderEnabledState::Enabled);

    // Switched off by its parent: switching it on is not the user's to do, switching it off is.
    c.enabled = ColliderEnabledState::DisabledByParent;
    c.changes = ColliderChanges::empty();
    c.set_enabled(true);
    EXPECT_EQ(c.enabled, ColliderEnabledState::DisabledByParent);
    EXPECT_TRUE(c.changes.is_empty());
    c.set_enabled(false);
    // The user's off switch replaces DisabledByParent with Disabled and sets the flag.
    EXPECT_EQ(c.enabled, ColliderEnabledState::Disabled);
    EXPECT_EQ(c.changes, ColliderChanges::ENABLED_OR_DISABLED);

    ColliderBuilder off = ColliderBuilder::ball(1);
    off.enabled = false;
    // A builder with enabled set to false builds a Disabled collider.
    EXPECT_EQ(off.build().enabled, ColliderEnabledState::Disabled);
}

TEST(Collider, ShapeMutCopiesASharedShape) {
    Collider a = ColliderBuilder::cuboid(1, 1).build();
    Collider b = ColliderBuilder::ball(1).build();
    // copy_from shares a's shape rather than cloning it: both hold the same pointer.
    b.copy_from(a);
    ASSERT_TRUE(a.shape.ptr_eq(b.shape));
    // With two owners, shape_mut gives b its own copy, leaving a as the shape's only owner.
    b.shape_mut();
    EXPECT_FALSE(a.shape.ptr_eq(b.shape));
    EXPECT_EQ(a.shape.strong_count(), 1u);
}

TEST(Collider, CopyFromKeepsParentProxyAndParentedPose) {
    ColliderBuilder source_builder = ColliderBuilder::cuboid(2, 1).mass(7);
    source_builder.position = Iso2::from_translation({5, 5});
    source_builder.friction = 0.9f;
    source_builder.is_sensor = true;
    source_builder.contact_skin = 0.25f;
    source_builder.active_events = ActiveEvents::COLLISION_EVENTS;
    source_builder.user_data = 42;
    const Collider source = source_builder.build();

    Collider free = ColliderBuilder::ball(1).build();
    // proxy_index and the cleared flags are set by hand, to see what copy_from keeps and what it
    // resets.
    free.proxy_index = 3;
    free.changes = ColliderChanges::empty();
    free.copy_from(source);
    EXPECT_EQ(free.shape->shape_type(), ShapeType::Cuboid);
    EXPECT_EQ(free.mass(), 7);
    EXPECT_EQ(free.friction, 0.9f);
    EXPECT_TRUE(free.is_sensor);
    EXPECT_EQ(free.contact_skin, 0.25f);
    EXPECT_EQ(free.active_events, ActiveEvents::COLLISION_EVENTS);
    EXPECT_EQ(free.user_data, UserData{42});
    EXPECT_EQ(free.position, Iso2::from_translation({5, 5}));  // it has no parent
    // The target keeps its own proxy_index, and every change flag is raised.
    EXPECT_EQ(free.proxy_index, 3u);
    EXPECT_EQ(free.changes, ColliderChanges::all());

    Collider attached = ColliderBuilder::ball(1).build();
    attached.parent = ColliderParent{RigidBodyHandle::from_raw_parts(1, 0), Iso2::identity()};
    attached.position = Iso2::from_translation({-1, 0});
    attached.copy_from(source);
    // With a parent, the target keeps its own position and parent; the source's pose at (5, 5) is
    // not taken.
    EXPECT_EQ(attached.position, Iso2::from_translation({-1, 0}));
    ASSERT_TRUE(attached.parent.has_value());
    EXPECT_EQ(attached.parent->handle, RigidBodyHandle::from_raw_parts(1, 0));
}

TEST(Collider, BoxesAtThePoseGrownByPredictionAndSkin) {
    ColliderBuilder builder = ColliderBuilder::cuboid(1, 2);
    builder.position = Iso2::from_translation({10, 0});
    builder.contact_skin = 0.5f;
    const Collider c = builder.build();
    // Half extents 1 and 2 at (10, 0) give (9, -2) to (11, 2); compute_aabb does not add
    // contact_skin.
    EXPECT_EQ(c.compute_aabb(), (Aabb{{9, -2}, {11, 2}}));
    // Prediction 0.25 plus skin 0.5 grows each side by 0.75: 9 − 0.75 = 8.25 and 2 + 0.75 = 2.75.
    EXPECT_EQ(c.compute_collision_aabb(0.25f), (Aabb{{8.25f, -2.75f}, {11.75f, 2.75f}}));
    // The swept box joins the box at the current pose with the box at (12, 1): x from 9 to 13, y
    // from −2 to 3.
    EXPECT_EQ(c.compute_swept_aabb(Iso2::from_translation({12, 1})), (Aabb{{9, -2}, {13, 3}}));
    // A skin larger than a negative prediction still loosens.
    EXPECT_EQ(c.compute_collision_aabb(-0.5f), c.compute_aabb());
    // A total margin below zero (−1 + 0.5), or a NaN, aborts with this message.
    EXPECT_DEATH(c.compute_collision_aabb(-1), "The loosening margin must be positive.");
    EXPECT_DEATH(c.compute_collision_aabb(std::numeric_limits<Real>::quiet_NaN()),
                 "The loosening margin must be positive.");
}
