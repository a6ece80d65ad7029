#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "vistel2d/src/query/contact_manifolds/polygonal_feature_contacts.hpp"
#include "vistel2d/src/query/persistent_query_dispatcher.hpp"
#include "vistel2d/src/query/contact_manifolds/drop_deep_contacts.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

// Stand-ins for the dynamics layer's records: only a default value and copying matter here.
struct TestManifoldData {
    int tag = -1;
    bool operator==(const TestManifoldData&) const = default;
};
struct TestContactData {
    int impulse = 0;
    bool operator==(const TestContactData&) const = default;
};

using Manifold = ContactManifold<TestManifoldData, TestContactData>;
using Tracked = TrackedContact<TestContactData>;
using Dispatcher = PersistentQueryDispatcher<TestManifoldData, TestContactData>;
using DefaultDispatcher = DefaultPersistentQueryDispatcher<TestManifoldData, TestContactData>;

Tracked contact_with(PackedFeatureId f1, PackedFeatureId f2, int impulse) {
    Tracked c = Tracked::new_({}, {}, f1, f2, 0.0f);
    c.data.impulse = impulse;
    return c;
}

// The manifold holds one contact like `expected` (data not compared) and the given normals.
void expect_single_contact(const Manifold& m, const Tracked& expected, Vec2 normal1, Vec2 normal2) {
    ASSERT_EQ(m.points.size(), 1u);
    const Tracked& c = m.points[0];
    expect_vec_near(c.local_point1, expected.local_point1);
    expect_vec_near(c.local_point2, expected.local_point2);
    EXPECT_NEAR(c.distance, expected.distance, 1.0e-6f);
    EXPECT_EQ(c.feature1, expected.feature1);
    EXPECT_EQ(c.feature2, expected.feature2);
    expect_vec_near(m.local_normal1, normal1);
    expect_vec_near(m.local_normal2, normal2);
}

PolygonalFeature face_feature(Vec2 a, Vec2 b, std::uint32_t id_a, std::uint32_t id_b, std::uint32_t face) {
    PolygonalFeature f;
    f.vertices = {a, b};
    f.vertex_ids = PackedFeatureId::vertices({id_a, id_b});
    f.face_id = PackedFeatureId::face(face);
    f.vertex_count = 2;
    return f;
}

const Tracked* find_contact(const Manifold& m, PackedFeatureId f1, PackedFeatureId f2) {
    for (const Tracked& c : m.points)
        if (c.feature1 == f1 && c.feature2 == f2) return &c;
    return nullptr;
}

// A shape of any type code with no geometry, to reach the routes whose shapes are not built yet.
class CodeOnlyShape final : public Shape {
public:
    explicit CodeOnlyShape(ShapeType type) : type_(type) {}
    std::optional<Real> cast_local_ray(const Ray&, Real, bool) const override { return std::nullopt; }
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray&, Real, bool) const override {
        return std::nullopt;
    }
    PointProjection project_local_point(Vec2 p, bool) const override { return {false, p}; }
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 p) const override {
        return {{false, p}, FeatureId::unknown()};
    }
    Aabb compute_local_aabb() const override { return {}; }
    BoundingSphere compute_local_bounding_sphere() const override { return {}; }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<CodeOnlyShape>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2, std::uint32_t) const override { return clone_dyn(); }
    Aabb compute_aabb(const Iso2&) const override { return {}; }
    MassProperties mass_properties(Real) const override { return {}; }
    ShapeType shape_type() const override { return type_; }
    Real ccd_thickness() const override { return 0.0f; }
    Real ccd_angular_thickness() const override { return 0.0f; }
    void debug_fmt(std::ostream& os) const override { os << "CodeOnlyShape"; }

private:
    ShapeType type_;
};

// Turns the normal of shape 1 to a fixed direction and recomputes shape 2's to match.
class FixedNormal final : public NormalConstraints {
public:
    FixedNormal(Vec2 normal, bool accept) : normal_(normal), accept_(accept) {}
    bool project_local_normal_mut(Vec2& normal) const override {
        normal = normal_;
        return accept_;
    }
    bool project_normals_side1(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const override {
        normal1 = normal_;
        normal2 = pos12.inverse_transform_vector(-normal1);
        return accept_;
    }
    bool project_normals_side2(const Iso2&, Vec2&, Vec2&) const override { return accept_; }

private:
    Vec2 normal_;
    bool accept_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

TEST(ContactManifold, MatchContactsCopiesTheDataOfTheLastOldContactOnTheSameFeatures) {
    const PackedFeatureId f0 = PackedFeatureId::face(0), v1 = PackedFeatureId::vertex(1);
    Manifold m;
    m.points.push_back(contact_with(f0, v1, 0));
    m.points.push_back(contact_with(v1, f0, 7));
    const Tracked old[] = {contact_with(f0, v1, 1), contact_with(f0, f0, 2), contact_with(f0, v1, 3)};
    m.match_contacts(old);
    EXPECT_EQ(m.points[0].data.impulse, 3);
    // No match: the point keeps what it had.
    EXPECT_EQ(m.points[1].data.impulse, 7);
}

// A part pose is kept whatever its numbers, NaNs included: only a marker no arithmetic makes
// reads as none, and a pose converts to and from an optional unchanged.
TEST(OptionalIso2, EveryPoseIsAPoseAndNoneIsNone) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    for (const Iso2& pose : {Iso2{}, Iso2{{0.0f, 0.0f}, {1.0f, 2.0f}}, Iso2{{nan, nan}, {nan, nan}},
                             Iso2{{-nan, 0.0f}, {}}, Iso2::new_({3.0f, -4.0f}, 2.5f)}) {
        const OptionalIso2 held = pose;
        ASSERT_TRUE(held.has_value());
        using Bits = std::array<std::uint32_t, 4>;
        EXPECT_EQ(std::bit_cast<Bits>(*held), std::bit_cast<Bits>(pose));
        const std::optional<Iso2> back = held;
        EXPECT_TRUE(back.has_value());
        EXPECT_FALSE(held == OptionalIso2{});
    }
    EXPECT_FALSE(OptionalIso2{}.has_value());
    EXPECT_FALSE(OptionalIso2{std::optional<Iso2>{}});
    EXPECT_FALSE(static_cast<std::optional<Iso2>>(OptionalIso2{}).has_value());
    EXPECT_TRUE(OptionalIso2{} == OptionalIso2{std::nullopt});
}

TEST(ContactManifold, TakeMovesThePointsAndCopiesTheRest) {
    Manifold m = Manifold::with_data(3, 4, TestManifoldData{9});
    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.local_normal1, Vec2::zeros());
    EXPECT_FALSE(m.part_pos1.has_value());
    m.points.push_back(contact_with(PackedFeatureId::face(0), PackedFeatureId::face(0), 5));
    m.local_normal1 = {0.0f, 1.0f};
    m.local_normal2 = {0.0f, -1.0f};
    m.part_pos1 = Iso2::from_translation({1.0f, 2.0f});

    const Manifold taken = m.take();
    ASSERT_EQ(taken.points.size(), 1u);
    EXPECT_EQ(taken.points[0].data.impulse, 5);
    EXPECT_EQ(taken.part_id1, 3u);
    EXPECT_EQ(taken.part_id2, 4u);
    EXPECT_EQ(taken.part_pos1, m.part_pos1);
    EXPECT_EQ(taken.data.tag, 9);
    EXPECT_EQ(taken.local_normal2, (Vec2{0.0f, -1.0f}));

    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.local_normal1, (Vec2{0.0f, 1.0f}));
    EXPECT_EQ(m.part_id2, 4u);
    EXPECT_EQ(m.data.tag, 9);
}

TEST(ContactManifold, FlippedContactsExchangeTheirSides) {
    const PackedFeatureId f = PackedFeatureId::face(1), v = PackedFeatureId::vertex(2);
    const Tracked c = Tracked::flipped({1.0f, 0.0f}, {2.0f, 0.0f}, f, v, -0.5f, true);
    EXPECT_EQ(c.local_point1, (Vec2{2.0f, 0.0f}));
    EXPECT_EQ(c.local_point2, (Vec2{1.0f, 0.0f}));
    EXPECT_EQ(c.feature1, v);
    EXPECT_EQ(c.feature2, f);
    EXPECT_EQ(c.distance, -0.5f);
    EXPECT_EQ(c.data, TestContactData{});
}

TEST(ContactManifoldsWorkspace, CopiesAreDeep) {
    auto mesh_data = std::make_unique<TriMeshShapeContactManifoldsWorkspace>();
    mesh_data->interferences = {1, 2};
    mesh_data->local_aabb2 = Aabb{{0.0f, 0.0f}, {1.0f, 1.0f}};
    ContactManifoldsWorkspace original(std::move(mesh_data));
    const ContactManifoldsWorkspace copy = original;
    static_cast<TriMeshShapeContactManifoldsWorkspace*>(original.data_mut())->interferences.push_back(3);

    ASSERT_NE(copy.data(), nullptr);
    EXPECT_NE(copy.data(), original.data());
    ASSERT_EQ(typeid(*copy.data()), typeid(TriMeshShapeContactManifoldsWorkspace));
    const auto& copied = static_cast<const TriMeshShapeContactManifoldsWorkspace&>(*copy.data());
    EXPECT_EQ(copied.interferences, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(copied.local_aabb2.maxs, (Vec2{1.0f, 1.0f}));

    auto map_data = std::make_unique<CompositeShapeCompositeShapeContactManifoldsWorkspace>();
    map_data->detectors[{1, 2}] = SubDetector{0, true};
    map_data->timestamp = true;
    ContactManifoldsWorkspace map_original(std::move(map_data));
    ContactManifoldsWorkspace map_copy(std::make_unique<HeightFieldShapeContactManifoldsWorkspace>());
    map_copy = map_original;
    static_cast<CompositeShapeCompositeShapeContactManifoldsWorkspace*>(map_original.data_mut())->detectors.clear();
    ASSERT_EQ(typeid(*map_copy.data()), typeid(CompositeShapeCompositeShapeContactManifoldsWorkspace));
    const auto& map_copied =
        static_cast<const CompositeShapeCompositeShapeContactManifoldsWorkspace&>(*map_copy.data());
    EXPECT_TRUE(map_copied.timestamp);
    ASSERT_EQ(map_copied.detectors.size(), 1u);
    EXPECT_EQ(map_copied.detectors.at({1, 2}), (SubDetector{0, true}));
}

TEST(ContactManifoldsWorkspace, TypedViewTagsEachKind) {
    const TriMeshShapeContactManifoldsWorkspace mesh;
    const HeightFieldShapeContactManifoldsWorkspace heightfield;
    const HeightFieldCompositeShapeContactManifoldsWorkspace heightfield_composite;
    const CompositeShapeCompositeShapeContactManifoldsWorkspace composite_composite;
    const CompositeShapeShapeContactManifoldsWorkspace composite;
    const WorkspaceData* kinds[] = {&mesh, &heightfield, &heightfield_composite, &composite_composite, &composite};
    for (std::size_t tag = 0; tag < std::size(kinds); ++tag) {
        const TypedWorkspaceData typed = kinds[tag]->as_typed_workspace_data();
        EXPECT_EQ(typed.index(), tag);
        EXPECT_EQ(std::visit([](auto* w) { return static_cast<const void*>(w); }, typed),
                  static_cast<const void*>(kinds[tag]));
    }
}

TEST(OptionalWorkspace, NoneIsNoDataAndKindsAreKeptOrReplaced) {
    OptionalWorkspace workspace;
    EXPECT_FALSE(workspace.has_value());
    workspace.emplace(nullptr);
    EXPECT_FALSE(workspace.has_value());

    TriMeshShapeContactManifoldsWorkspace& mesh = ensure_workspace_exists<TriMeshShapeContactManifoldsWorkspace>(workspace);
    mesh.interferences = {4};
    ASSERT_TRUE(workspace.has_value());
    EXPECT_EQ(&ensure_workspace_exists<TriMeshShapeContactManifoldsWorkspace>(workspace), &mesh);

    const OptionalWorkspace copy = workspace;
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(copy->data(), workspace->data());
    EXPECT_EQ(static_cast<const TriMeshShapeContactManifoldsWorkspace&>(*copy->data()).interferences,
              (std::vector<std::uint32_t>{4}));

    ensure_workspace_exists<HeightFieldShapeContactManifoldsWorkspace>(workspace);
    EXPECT_EQ(typeid(*workspace->data()), typeid(HeightFieldShapeContactManifoldsWorkspace));
    workspace.reset();
    EXPECT_FALSE(workspace.has_value());
    EXPECT_TRUE(copy.has_value());
}

TEST(Unsupported, DisplaysItsTextWithTheStreamsWidth) {
    std::ostringstream os;
    os << Unsupported{};
    EXPECT_EQ(os.str(), "query not supported between these shapes");
    os.str("");
    os << std::setw(44) << std::left << Unsupported{} << "|";
    EXPECT_EQ(os.str(), "query not supported between these shapes    |");
}

// ---------------------------------------------------------------------------------------------
// Polygonal features into contacts

TEST(PolygonalFeatureContacts, FacesFacingEachOtherAcrossAGap) {
    // Shape 1's top face y = 0 from x = 2 to −2; shape 2's bottom face, 0.5 above and tilted.
    const PolygonalFeature f1 = face_feature({2.0f, 0.0f}, {-2.0f, 0.0f}, 0, 1, 10);
    const PolygonalFeature f2 = face_feature({1.0f, -0.5f}, {-3.0f, -0.3f}, 4, 5, 20);
    const Iso2 pos12 = Iso2::from_translation({0.0f, 1.0f});

    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        Manifold m;
        PolygonalFeature::contacts(pos12, pos12.inverse(), {0.0f, 1.0f}, {0.0f, -1.0f}, f1, f2, m, flipped);
        ASSERT_EQ(m.points.size(), 2u);
        // First end: shape 2's vertex 4 over shape 1's face. Second: shape 1's vertex 1 under
        // shape 2's face, which passes 0.65 above it.
        const Tracked expected[2] = {
            Tracked::new_({1.0f, 0.0f}, {1.0f, -0.5f}, PackedFeatureId::face(10), PackedFeatureId::vertex(4), 0.5f),
            Tracked::new_({-2.0f, 0.0f}, {-2.0f, -0.35f}, PackedFeatureId::vertex(1), PackedFeatureId::face(20),
                          0.65f),
        };
        for (int i = 0; i < 2; ++i) {
            const Tracked& c = m.points[i];
            const Tracked& e = expected[i];
            expect_vec_near(flipped ? c.local_point2 : c.local_point1, e.local_point1);
            expect_vec_near(flipped ? c.local_point1 : c.local_point2, e.local_point2);
            EXPECT_EQ(flipped ? c.feature2 : c.feature1, e.feature1);
            EXPECT_EQ(flipped ? c.feature1 : c.feature2, e.feature2);
            EXPECT_NEAR(c.distance, e.distance, 1.0e-6f);
        }
    }
}

TEST(PolygonalFeatureContacts, FaceAgainstVertexLandsOnTheFace) {
    // A long face (length 4) so that an unnormalised edge perpendicular would miss the face line.
    const PolygonalFeature face = face_feature({2.0f, 1.0f}, {-2.0f, 1.0f}, 0, 1, 52);
    PolygonalFeature vertex;
    vertex.vertices = {Vec2{0.0f, 0.0f}, Vec2{}};
    vertex.vertex_ids = {PackedFeatureId::vertex(3), PackedFeatureId{}};
    vertex.vertex_count = 1;
    const Iso2 pos12 = Iso2::from_translation({0.5f, 1.25f});

    // Face of shape 1, vertex of shape 2.
    Manifold m;
    PolygonalFeature::contacts(pos12, pos12.inverse(), {0.0f, 1.0f}, {0.0f, -1.0f}, face, vertex, m, false);
    const Tracked face_first =
        Tracked::new_({0.5f, 1.0f}, {0.0f, 0.0f}, PackedFeatureId::face(52), PackedFeatureId::vertex(3), 0.25f);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0], face_first);

    // Vertex of shape 1, face of shape 2: still stored in the order of the shapes.
    const Iso2 pos21 = pos12.inverse();
    Manifold n;
    PolygonalFeature::contacts(pos21, pos12, {0.0f, -1.0f}, {0.0f, 1.0f}, vertex, face, n, false);
    ASSERT_EQ(n.points.size(), 1u);
    EXPECT_EQ(n.points[0], Tracked::flipped(face_first.local_point1, face_first.local_point2, face_first.feature1,
                                            face_first.feature2, face_first.distance, true));
}

TEST(PolygonalFeatureContactsDeathTest, TwoVerticesAndFullListsAreFatal) {
    PolygonalFeature vertex;
    vertex.vertex_count = 1;
    Manifold m;
    EXPECT_DEATH(PolygonalFeature::contacts(Iso2::identity(), Iso2::identity(), {0.0f, 1.0f}, {0.0f, -1.0f},
                                            vertex, vertex, m, false),
                 "not implemented");

    const PolygonalFeature face = face_feature({1.0f, 0.0f}, {-1.0f, 0.0f}, 0, 1, 2);
    m.points.push_back(Tracked{});
    EXPECT_DEATH(PolygonalFeature::contacts(Iso2::from_translation({0.0f, 0.5f}), Iso2::from_translation({0.0f, -0.5f}),
                                            {0.0f, 1.0f}, {0.0f, -1.0f}, face, face, m, false),
                 "index out of bounds");
}

// ---------------------------------------------------------------------------------------------
// Ball pairs

TEST(BallBallManifold, OneContactAlongTheCentresKeptFromCallToCall) {
    const Ball b1(0.5f), b2(0.25f);
    const DefaultDispatcher dispatcher;
    std::vector<Manifold> manifolds;
    OptionalWorkspace workspace;

    // Ball 2 turned by 90°: its normal is expressed in its own frame.
    Iso2 pos12 = Iso2::new_({0.0f, 0.7f}, FRAC_PI_2);
    ASSERT_TRUE(dispatcher.contact_manifolds(pos12, b1, b2, 0.0f, manifolds, workspace).is_ok());
    ASSERT_EQ(manifolds.size(), 1u);
    Manifold& m = manifolds[0];
    EXPECT_EQ(m.data, TestManifoldData{});
    EXPECT_EQ(m.part_id1, 0u);
    const PackedFeatureId face0 = PackedFeatureId::face(0);
    expect_single_contact(m, Tracked::new_({0.0f, 0.5f}, {-0.25f, 0.0f}, face0, face0, -0.05f), {0.0f, 1.0f},
                          {-1.0f, 0.0f});

    // Moved: the same list, the same manifold, the contact keeps its data.
    m.data.tag = 4;
    m.points[0].data.impulse = 42;
    pos12 = Iso2::from_translation({0.7f, 0.0f});
    ASSERT_TRUE(dispatcher.contact_manifolds(pos12, b1, b2, 0.0f, manifolds, workspace).is_ok());
    ASSERT_EQ(manifolds.size(), 1u);
    ASSERT_EQ(manifolds[0].points.size(), 1u);
    EXPECT_EQ(manifolds[0].points[0].data.impulse, 42);
    EXPECT_EQ(manifolds[0].data.tag, 4);
    EXPECT_EQ(manifolds[0].local_normal1, (Vec2{1.0f, 0.0f}));

    // Separated beyond the prediction: no points, the manifold stays.
    pos12 = Iso2::from_translation({2.0f, 0.0f});
    ASSERT_TRUE(dispatcher.contact_manifolds(pos12, b1, b2, 0.5f, manifolds, workspace).is_ok());
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_TRUE(manifolds[0].points.empty());
    EXPECT_EQ(manifolds[0].local_normal1, (Vec2{1.0f, 0.0f}));
}

TEST(BallBallManifold, PairListMatchesTheConvexRouteAndKeepsItsOtherManifolds) {
    // Two balls skip the routes in `contact_manifolds`: the list's first manifold must come out as
    // the convex route makes it, and a stale second one (left by a composite shape) stays.
    const Ball b1(0.5f), b2(0.3f);
    const DefaultDispatcher dispatcher;
    const Iso2 poses[] = {Iso2::new_({0.2f, 0.7f}, 0.3f), Iso2::from_translation({0.0f, 0.85f}),
                          Iso2::from_translation({3.0f, 0.0f}), Iso2::identity()};
    for (const Iso2& pose : poses) {
        std::vector<Manifold> manifolds(2);
        manifolds[0].points.push_back(contact_with(PackedFeatureId::face(0), PackedFeatureId::face(0), 7));
        manifolds[0].data.tag = 3;
        manifolds[1].points.push_back(contact_with(PackedFeatureId::face(5), PackedFeatureId::vertex(1), 9));
        Manifold routed = manifolds[0];
        const Manifold second = manifolds[1];
        OptionalWorkspace workspace;
        ASSERT_TRUE(dispatcher.contact_manifolds(pose, b1, b2, 0.1f, manifolds, workspace).is_ok());
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(pose, b1, b2, nullptr, nullptr, 0.1f, routed).is_ok());
        ASSERT_EQ(manifolds.size(), 2u);
        EXPECT_EQ(manifolds[0].data, routed.data);
        EXPECT_TRUE(std::equal(manifolds[0].points.begin(), manifolds[0].points.end(), routed.points.begin(),
                               routed.points.end()));
        EXPECT_EQ(manifolds[0].local_normal1, routed.local_normal1);
        EXPECT_EQ(manifolds[0].local_normal2, routed.local_normal2);
        EXPECT_TRUE(std::equal(manifolds[1].points.begin(), manifolds[1].points.end(), second.points.begin(),
                               second.points.end()));
    }
}

TEST(BallBallManifold, PredictionIsStrictAndConcentricBallsPointUp) {
    const Ball b(0.5f);
    Manifold m;
    const Iso2 apart = Iso2::from_translation({2.0f, 0.0f});  // gap 1
    contact_manifold_ball_ball_shapes(apart, b, b, 1.0f, m);
    EXPECT_TRUE(m.points.empty());
    contact_manifold_ball_ball_shapes(apart, b, b, 1.01f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].distance, 1.0f);

    contact_manifold_ball_ball_shapes(Iso2::identity(), b, Ball(0.25f), 0.0f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.local_normal1, (Vec2{0.0f, 1.0f}));
    EXPECT_EQ(m.local_normal2, (Vec2{0.0f, -1.0f}));
    EXPECT_EQ(m.points[0].distance, -0.75f);
}

TEST(BallBallManifold, DropsAStaleSecondPoint) {
    // A manifold left with two points (the collider's shape was a cuboid before).
    Manifold m;
    m.points.push_back(contact_with(PackedFeatureId::face(52), PackedFeatureId::vertex(2), 5));
    m.points.push_back(contact_with(PackedFeatureId::face(52), PackedFeatureId::vertex(3), 6));
    contact_manifold_ball_ball_shapes(Iso2::from_translation({0.0f, 0.9f}), Ball(0.5f), Ball(0.5f), 0.0f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].data.impulse, 5);
    EXPECT_EQ(m.points[0].feature2, PackedFeatureId::face(0));
}

TEST(ConvexBallManifold, BallRestingOnACuboidInEitherOrder) {
    const Cuboid slab(Vec2{2.0f, 0.5f});
    const Ball ball(0.5f);
    const DefaultDispatcher dispatcher;
    // In the slab's frame the ball's centre is at (0.3, 0.9): 0.1 deep. The ball is turned by 90°.
    const Iso2 ball_in_slab = Iso2::new_({0.3f, 0.9f}, FRAC_PI_2);

    // The slab's +y side is face 1 of its point queries.
    const PackedFeatureId top = PackedFeatureId::face(1), ball_face = PackedFeatureId::face(0);
    Manifold m;
    ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(ball_in_slab, slab, ball, nullptr, nullptr, 0.0f, m).is_ok());
    expect_single_contact(m, Tracked::new_({0.3f, 0.5f}, {-0.5f, 0.0f}, top, ball_face, -0.1f), {0.0f, 1.0f},
                          {-1.0f, 0.0f});

    Manifold f;
    ASSERT_TRUE(
        dispatcher.contact_manifold_convex_convex(ball_in_slab.inverse(), ball, slab, nullptr, nullptr, 0.0f, f).is_ok());
    expect_single_contact(f, Tracked::new_({-0.5f, 0.0f}, {0.3f, 0.5f}, ball_face, top, -0.1f), {-1.0f, 0.0f},
                          {0.0f, 1.0f});
}

TEST(ConvexBallManifold, PredictionIsInclusive) {
    const Cuboid slab(Vec2{2.0f, 0.5f});
    const Ball ball(0.5f);
    const Iso2 pos12 = Iso2::from_translation({0.0f, 1.5f});  // gap 0.5
    Manifold m;
    contact_manifold_convex_ball_shapes(pos12, slab, ball, nullptr, nullptr, 0.5f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].distance, 0.5f);
    contact_manifold_convex_ball_shapes(pos12, slab, ball, nullptr, nullptr, 0.49f, m);
    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.local_normal1, (Vec2{0.0f, 1.0f}));
}

TEST(ConvexBallManifold, CentreInsideOrOnTheBoundaryPointsOut) {
    const Cuboid box(Vec2{2.0f, 1.0f});
    const Ball ball(0.25f);
    Manifold m;
    // Inside, nearest to the +x side.
    contact_manifold_convex_ball_shapes(Iso2::from_translation({1.5f, 0.2f}), box, ball, nullptr, nullptr, 0.0f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.local_normal1, (Vec2{1.0f, 0.0f}));
    EXPECT_EQ(m.points[0].distance, -0.75f);
    EXPECT_EQ(m.points[0].local_point1, (Vec2{2.0f, 0.2f}));

    // Exactly on the +x side: the side's normal, not one pointing into the box.
    contact_manifold_convex_ball_shapes(Iso2::from_translation({2.0f, 0.5f}), box, ball, nullptr, nullptr, 0.0f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.local_normal1, (Vec2{1.0f, 0.0f}));
    EXPECT_EQ(m.local_normal2, (Vec2{-1.0f, 0.0f}));
    EXPECT_EQ(m.points[0].distance, -0.25f);
    EXPECT_EQ(m.points[0].local_point1, (Vec2{2.0f, 0.5f}));
    EXPECT_EQ(m.points[0].local_point2, (Vec2{-0.25f, 0.0f}));
}

TEST(ConvexBallManifold, NormalConstraintsRejectOrBendTheNormal) {
    const Cuboid box(Vec2{1.0f, 1.0f});
    const Ball ball(0.5f);
    // The ball's centre is off the corner (1, 1).
    const Iso2 pos12 = Iso2::from_translation({1.2f, 1.3f});
    Manifold m;
    m.points.push_back(contact_with(PackedFeatureId::vertex(0), PackedFeatureId::face(0), 8));

    const FixedNormal bend({0.6f, 0.8f}, true);
    contact_manifold_convex_ball_shapes(pos12, box, ball, &bend, nullptr, 0.0f, m);
    ASSERT_EQ(m.points.size(), 1u);
    // The bent normal meets the top side where a ray back from the centre hits it.
    expect_vec_near(m.points[0].local_point1, {0.975f, 1.0f});
    expect_vec_near(m.points[0].local_point2, {-0.3f, -0.4f});
    EXPECT_NEAR(m.points[0].distance, 0.375f - 0.5f, 1.0e-6f);
    EXPECT_EQ(m.points[0].feature1, PackedFeatureId::face(4));
    EXPECT_EQ(m.points[0].data.impulse, 8);
    EXPECT_EQ(m.local_normal1, (Vec2{0.6f, 0.8f}));

    const FixedNormal refuse({0.0f, 1.0f}, false);
    contact_manifold_convex_ball_shapes(pos12, box, ball, &refuse, nullptr, 0.0f, m);
    EXPECT_TRUE(m.points.empty());
}

// ---------------------------------------------------------------------------------------------
// Cuboid pairs

namespace {

// A wide slab (shape 1) and a unit box (shape 2) standing on it, both turned in the world.
struct CuboidStack {
    Cuboid slab{Vec2{2.0f, 0.5f}};
    Cuboid box{Vec2{0.5f, 0.5f}};
    Iso2 slab_pose = Iso2::new_({3.0f, -1.0f}, 0.5f);
    DefaultDispatcher dispatcher;
    std::vector<Manifold> manifolds;
    OptionalWorkspace workspace;

    // The box placed at `offset` and turned by `tilt` in the slab's frame.
    Iso2 pos12(Vec2 offset, Real tilt) const {
        const Iso2 box_pose = slab_pose * Iso2::new_(offset, tilt);
        return slab_pose.inv_mul(box_pose);
    }
    Manifold& update(Vec2 offset, Real tilt, Real prediction) {
        EXPECT_TRUE(dispatcher.contact_manifolds(pos12(offset, tilt), slab, box, prediction, manifolds, workspace)
                        .is_ok());
        EXPECT_EQ(manifolds.size(), 1u);
        return manifolds[0];
    }
};

const PackedFeatureId SLAB_TOP = PackedFeatureId::face(52);
const PackedFeatureId BOX_BOTTOM = PackedFeatureId::face(62);

}  // namespace

TEST(CuboidCuboidManifold, OverlappingTurnedCuboidsGiveTwoContacts) {
    CuboidStack s;
    // Box 0.1 deep into the slab's top face, faces parallel.
    Manifold& m = s.update({0.3f, 0.9f}, 0.0f, 0.0f);
    ASSERT_EQ(m.points.size(), 2u);
    expect_vec_near(m.local_normal1, {0.0f, 1.0f});
    expect_vec_near(m.local_normal2, {0.0f, -1.0f});
    const Tracked& c0 = m.points[0];
    const Tracked& c1 = m.points[1];
    EXPECT_EQ(c0.feature1, SLAB_TOP);
    EXPECT_EQ(c0.feature2, PackedFeatureId::vertex(2));
    EXPECT_NEAR(c0.distance, -0.1f, 1.0e-5f);
    expect_vec_near(c0.local_point1, {0.8f, 0.5f});
    expect_vec_near(c0.local_point2, {0.5f, -0.5f});
    EXPECT_EQ(c1.feature1, SLAB_TOP);
    EXPECT_EQ(c1.feature2, PackedFeatureId::vertex(3));
    EXPECT_NEAR(c1.distance, -0.1f, 1.0e-5f);
    expect_vec_near(c1.local_point1, {-0.2f, 0.5f});
    expect_vec_near(c1.local_point2, {-0.5f, -0.5f});
}

TEST(CuboidCuboidManifold, TiltedBoxKeepsBothCornersEvenBeyondThePrediction) {
    const Real tilt = 0.1f;
    const Real c = std::cos(tilt), s = std::sin(tilt);
    struct Case {
        Real height;
        Real depth_right, depth_left;
    };
    // The box's lower corners in the slab's frame: (±0.5c + 0.5s + 0.3, ±0.5s − 0.5c + height).
    const Case cases[] = {
        {0.9f, 0.5f * s - 0.5f * c + 0.4f, -0.5f * s - 0.5f * c + 0.4f},
        // The right corner floats above the face (beyond a prediction of 0) and still counts.
        {0.95f, 0.5f * s - 0.5f * c + 0.45f, -0.5f * s - 0.5f * c + 0.45f},
    };
    ASSERT_GT(cases[1].depth_right, 0.0f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.height);
        CuboidStack st;
        const Manifold& m = st.update({0.3f, k.height}, tilt, 0.0f);
        ASSERT_EQ(m.points.size(), 2u);
        expect_vec_near(m.local_normal1, {0.0f, 1.0f});
        expect_vec_near(m.local_normal2, {-s, -c});
        EXPECT_EQ(m.points[0].feature1, SLAB_TOP);
        EXPECT_EQ(m.points[0].feature2, PackedFeatureId::vertex(2));
        EXPECT_NEAR(m.points[0].distance, k.depth_right, 1.0e-5f);
        expect_vec_near(m.points[0].local_point1, {0.5f * c + 0.5f * s + 0.3f, 0.5f});
        expect_vec_near(m.points[0].local_point2, {0.5f, -0.5f});
        EXPECT_EQ(m.points[1].feature2, PackedFeatureId::vertex(3));
        EXPECT_NEAR(m.points[1].distance, k.depth_left, 1.0e-5f);
        expect_vec_near(m.points[1].local_point1, {-0.5f * c + 0.5f * s + 0.3f, 0.5f});
    }
}

TEST(CuboidCuboidManifold, ContactsWithinThePredictionOnly) {
    CuboidStack s;
    // A gap of 0.05 above the slab.
    Manifold& m = s.update({0.3f, 1.05f}, 0.0f, 0.1f);
    ASSERT_EQ(m.points.size(), 2u);
    EXPECT_NEAR(m.points[0].distance, 0.05f, 1.0e-5f);
    EXPECT_NEAR(m.points[1].distance, 0.05f, 1.0e-5f);

    CuboidStack fresh;
    fresh.update({0.3f, 1.05f}, 0.0f, 0.04f);
    EXPECT_TRUE(fresh.manifolds[0].points.empty());
}

TEST(CuboidCuboidManifold, SeparatedCuboidsEmptyTheManifoldAndKeepItsNormals) {
    CuboidStack s;
    s.update({0.3f, 0.9f}, 0.0f, 0.0f);
    const Vec2 n1 = s.manifolds[0].local_normal1;
    const Vec2 n2 = s.manifolds[0].local_normal2;
    // Far to the side: separated along the slab's x axis.
    const Manifold& m = s.update({4.0f, 0.9f}, 0.3f, 0.1f);
    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.local_normal1, n1);
    EXPECT_EQ(m.local_normal2, n2);
    // Separated along the box's own axes only (the slab's axes still overlap).
    Cuboid thin(Vec2{0.05f, 3.0f});
    Manifold t;
    const Iso2 pos12 = Iso2::new_({2.6f, 0.0f}, 0.785f);
    EXPECT_LT(cuboid_cuboid_find_local_separating_normal_oneway(s.box, thin, pos12).separation, 0.0f);
    contact_manifold_cuboid_cuboid_shapes(pos12, s.box, thin, 0.0f, t);
    EXPECT_TRUE(t.points.empty());
}

TEST(CuboidCuboidManifold, RecomputingKeepsTheDataOfPersistingContacts) {
    CuboidStack s;
    {
        Manifold& m = s.update({1.4f, 0.9f}, 0.0f, 0.0f);
        ASSERT_EQ(m.points.size(), 2u);
        ASSERT_EQ(m.points[0].feature2, PackedFeatureId::vertex(2));
        m.points[0].data.impulse = 11;
        m.points[1].data.impulse = 22;
    }
    const Vec2 resting_normal2 = s.manifolds[0].local_normal2;
    {
        // A small slide and a tiny turn: the fast update re-measures the resting points in place
        // and leaves the normals as they were (a full computation would turn normal 2).
        const Manifold& m = s.update({1.4002f, 0.8999f}, 0.0002f, 0.0f);
        ASSERT_EQ(m.points.size(), 2u);
        EXPECT_EQ(m.local_normal2, resting_normal2);
        EXPECT_EQ(m.points[0].data.impulse, 11);
        EXPECT_EQ(m.points[1].data.impulse, 22);
        // Box vertex 2 now at (0.5c + 0.5s + 1.4002, 0.5s − 0.5c + 0.8999).
        const Real c = std::cos(0.0002f), sn = std::sin(0.0002f);
        EXPECT_NEAR(m.points[0].distance, 0.5f * sn - 0.5f * c + 0.8999f - 0.5f, 1.0e-5f);
        EXPECT_NEAR(m.points[0].local_point1.x, 0.5f * c + 0.5f * sn + 1.4002f, 1.0e-5f);
    }
    {
        // Turned by 2° and pushed over the slab's right end: a full computation. The left corner
        // keeps its features and its data; the right end is now the slab's corner against the
        // box's face, a new contact with the default data.
        const Manifold& m = s.update({1.8f, 0.9f}, 2.0f * PI / 180.0f, 0.0f);
        ASSERT_EQ(m.points.size(), 2u);
        const Tracked* kept = find_contact(m, SLAB_TOP, PackedFeatureId::vertex(3));
        const Tracked* fresh = find_contact(m, PackedFeatureId::vertex(0), BOX_BOTTOM);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(kept->data.impulse, 22);
        EXPECT_EQ(fresh->data, TestContactData{});
        expect_vec_near(fresh->local_point1, {2.0f, 0.5f});
    }
}

// ---------------------------------------------------------------------------------------------
// Other convex pairs

namespace {

// The manifold of a pair seen for the first time.
Manifold convex_manifold(const Iso2& pos12, const Shape& s1, const Shape& s2, Real prediction,
                         const NormalConstraints* c1 = nullptr, const NormalConstraints* c2 = nullptr) {
    Manifold m;
    EXPECT_TRUE(DefaultDispatcher().contact_manifold_convex_convex(pos12, s1, s2, c1, c2, prediction, m).is_ok());
    return m;
}

// The contact (features, local points, distance) expected on the features it names.
void expect_contact(const Manifold& m, PackedFeatureId f1, PackedFeatureId f2, Vec2 local_point1,
                    Vec2 local_point2, Real distance) {
    const Tracked* c = find_contact(m, f1, f2);
    ASSERT_NE(c, nullptr) << "no contact on " << f1 << " / " << f2;
    expect_vec_near(c->local_point1, local_point1);
    expect_vec_near(c->local_point2, local_point2);
    EXPECT_NEAR(c->distance, distance, 1.0e-5f);
}

// `flipped` is `m` computed with the shapes exchanged: the same contacts with the sides swapped.
void expect_exchanged(const Manifold& m, const Manifold& flipped) {
    EXPECT_EQ(flipped.local_normal1, m.local_normal2);
    EXPECT_EQ(flipped.local_normal2, m.local_normal1);
    ASSERT_EQ(flipped.points.size(), m.points.size());
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        EXPECT_EQ(flipped.points[i].local_point1, m.points[i].local_point2);
        EXPECT_EQ(flipped.points[i].local_point2, m.points[i].local_point1);
        EXPECT_EQ(flipped.points[i].feature1, m.points[i].feature2);
        EXPECT_EQ(flipped.points[i].feature2, m.points[i].feature1);
        EXPECT_EQ(flipped.points[i].distance, m.points[i].distance);
    }
}

const PackedFeatureId V0 = PackedFeatureId::vertex(0), V1 = PackedFeatureId::vertex(1),
                      V2 = PackedFeatureId::vertex(2), V3 = PackedFeatureId::vertex(3);
const PackedFeatureId F0 = PackedFeatureId::face(0), F1 = PackedFeatureId::face(1), F2 = PackedFeatureId::face(2);
// The top side of a cuboid, as its polygonal feature names it.
const PackedFeatureId CUBOID_TOP = PackedFeatureId::face(52);

ConvexPolygon square_polygon() { return *ConvexPolygon::from_convex_polyline({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}); }

}  // namespace

TEST(CuboidTriangleManifold, TriangleRestingOnACuboidInEitherOrderAndWinding) {
    const Cuboid box({1.0f, 0.5f});
    const Triangle ccw({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.75f});
    // The same triangle with clockwise corners: corner b is now vertex 2.
    const Triangle cw(ccw.a, ccw.c, ccw.b);
    // The triangle's base 0.05 into the top side of the box.
    const Iso2 pos12 = Iso2::from_translation({0.2f, 0.45f});
    for (const auto& [triangle, b_id] : {std::pair{ccw, V1}, std::pair{cw, V2}}) {
        const Manifold m = convex_manifold(pos12, box, triangle, 0.0f);
        ASSERT_EQ(m.points.size(), 2u);
        expect_vec_near(m.local_normal1, {0.0f, 1.0f});
        expect_vec_near(m.local_normal2, {0.0f, -1.0f});
        expect_contact(m, CUBOID_TOP, V0, {-0.3f, 0.5f}, {-0.5f, 0.0f}, -0.05f);
        expect_contact(m, CUBOID_TOP, b_id, {0.7f, 0.5f}, {0.5f, 0.0f}, -0.05f);
        // The triangle first: its points and normal come first.
        expect_exchanged(m, convex_manifold(pos12.inverse(), triangle, box, 0.0f));
    }
}

TEST(CuboidTriangleManifold, PredictionAndNormalConstraints) {
    const Cuboid box({1.0f, 0.5f});
    const Triangle triangle({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.75f});
    const Iso2 above = Iso2::from_translation({0.2f, 0.7f});
    EXPECT_TRUE(convex_manifold(above, box, triangle, 0.1f).points.empty());
    const Manifold near = convex_manifold(above, box, triangle, 0.3f);
    ASSERT_EQ(near.points.size(), 2u);
    EXPECT_NEAR(near.points[0].distance, 0.2f, 1e-6f);

    // A refusal of either side's constraints leaves no contact.
    const FixedNormal refuse({0.0f, 1.0f}, false);
    EXPECT_TRUE(convex_manifold(above, box, triangle, 0.3f, &refuse, nullptr).points.empty());
    EXPECT_TRUE(convex_manifold(above, box, triangle, 0.3f, nullptr, &refuse).points.empty());
    EXPECT_TRUE(convex_manifold(above.inverse(), triangle, box, 0.3f, &refuse, nullptr).points.empty());
}

TEST(CapsuleCapsuleManifold, SideBySideTwoContactsCrossedOne) {
    const Capsule capsule({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.5f);
    // Capsule 2 lies 0.9 above and 0.5 to the right: 0.1 deep, side by side over x in [−0.5, 1].
    const Manifold side = convex_manifold(Iso2::from_translation({0.5f, 0.9f}), capsule, capsule, 0.0f);
    ASSERT_EQ(side.points.size(), 2u);
    expect_vec_near(side.local_normal1, {0.0f, 1.0f});
    expect_vec_near(side.local_normal2, {0.0f, -1.0f});
    // The closest pair (interior of 1, first end of 2), then the far end of the overlap.
    expect_contact(side, F1, F0, {-0.5f, 0.5f}, {-1.0f, -0.5f}, -0.1f);
    expect_contact(side, F2, F1, {1.0f, 0.5f}, {0.5f, -0.5f}, -0.1f);

    // Capsule 2 standing upright on capsule 1: only the closest pair.
    const Iso2 upright{Rot2::from_angle(PI / 2.0f), {0.3f, 1.9f}};
    const Manifold crossed = convex_manifold(upright, capsule, capsule, 0.0f);
    ASSERT_EQ(crossed.points.size(), 1u);
    expect_contact(crossed, F1, F0, {0.3f, 0.5f}, {-1.5f, 0.0f}, -0.1f);

    EXPECT_TRUE(convex_manifold(Iso2::from_translation({0.5f, 1.2f}), capsule, capsule, 0.1f).points.empty());
    EXPECT_EQ(convex_manifold(Iso2::from_translation({0.5f, 1.2f}), capsule, capsule, 0.2f).points.size(), 2u);
}

TEST(CapsuleCapsuleManifold, PointCapsulesMeetAlongTheirCentres) {
    const Capsule dot({0.2f, 0.1f}, {0.2f, 0.1f}, 0.5f);
    const Manifold m = convex_manifold(Iso2::from_translation({0.3f, 0.4f}), dot, dot, 0.0f);
    ASSERT_EQ(m.points.size(), 1u);
    expect_vec_near(m.local_normal1, {0.6f, 0.8f});
    expect_contact(m, F0, F0, {0.5f, 0.5f}, {-0.1f, -0.3f}, -0.5f);

    // Coincident centres: the normal falls back to (0, 1).
    const Manifold same = convex_manifold(Iso2::identity(), dot, dot, 0.0f);
    ASSERT_EQ(same.points.size(), 1u);
    EXPECT_EQ(same.local_normal1, (Vec2{0.0f, 1.0f}));
    expect_contact(same, F0, F0, {0.2f, 0.6f}, {0.2f, -0.4f}, -1.0f);
}

// Thin capsules a hair apart: the closest points, 0.3 from the origin, lie 2.5e-4 apart, so their
// difference gives the direction only to a few thousandths of a radian. One inside segment 1 lies
// across from the other along segment 1's own normal, which the manifold takes exactly.
TEST(CapsuleCapsuleManifold, AClosestPointInsideASegmentTakesItsNormal) {
    const Capsule thin({-1.0f, 0.0f}, {1.0f, 0.0f}, 1.5e-4f);
    const Capsule leaning({0.0f, 0.0f}, {1.0f, 0.0f}, 1.5e-4f);
    // The leaning capsule's first end stands 2.5e-4 above x = 0.3 and the capsule rises from there.
    const Iso2 pos12{Rot2::from_angle(0.7f), {0.3f, 2.5e-4f}};
    const Manifold m = convex_manifold(pos12, thin, leaning, 0.0f);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.local_normal1.x, 0.0f);
    EXPECT_EQ(m.local_normal1.y, 1.0f);
    EXPECT_NEAR(m.points[0].distance, -0.5e-4f, 1e-9f);
    // In the other order the segment is the second one: its normal, turned into its own frame.
    const Manifold swapped = convex_manifold(pos12.inverse(), leaning, thin, 0.0f);
    ASSERT_EQ(swapped.points.size(), 1u);
    expect_vec_near(swapped.local_normal2, {0.0f, 1.0f}, 1e-7f);
    EXPECT_NEAR(swapped.points[0].distance, -0.5e-4f, 1e-8f);
}

TEST(HalfSpaceManifold, CuboidRestingFlatInEitherOrder) {
    const HalfSpace ground({0.0f, 1.0f});
    const Cuboid box({1.0f, 0.5f});
    const Iso2 pos12 = Iso2::from_translation({0.0f, 0.45f});
    const Manifold m = convex_manifold(pos12, ground, box, 0.0f);
    ASSERT_EQ(m.points.size(), 2u);
    EXPECT_EQ(m.local_normal1, (Vec2{0.0f, 1.0f}));
    expect_vec_near(m.local_normal2, {0.0f, -1.0f});
    // The half-space's only face against the two lower corners.
    expect_contact(m, F0, V2, {1.0f, 0.0f}, {1.0f, -0.5f}, -0.05f);
    expect_contact(m, F0, V3, {-1.0f, 0.0f}, {-1.0f, -0.5f}, -0.05f);
    expect_exchanged(m, convex_manifold(pos12.inverse(), box, ground, 0.0f));
}

TEST(HalfSpaceManifold, CornersBeyondThePredictionAreLeftOutButTheNormalsAreWritten) {
    const HalfSpace ground({0.0f, 1.0f});
    const Cuboid box({1.0f, 0.5f});
    const Rot2 tilt = Rot2::from_angle(0.2f);
    // Only the left corner reaches below the line.
    const Manifold tilted = convex_manifold(Iso2{tilt, {0.0f, 0.65f}}, ground, box, 0.0f);
    ASSERT_EQ(tilted.points.size(), 1u);
    const Vec2 corner = Iso2{tilt, {0.0f, 0.65f}}.transform_point({-1.0f, -0.5f});
    expect_contact(tilted, F0, V3, {corner.x, 0.0f}, {-1.0f, -0.5f}, corner.y);

    Manifold m;
    m.points.push_back(contact_with(F0, V3, 7));
    ASSERT_TRUE(DefaultDispatcher()
                    .contact_manifold_convex_convex(Iso2{tilt, {0.0f, 3.0f}}, ground, box, nullptr, nullptr, 0.1f, m)
                    .is_ok());
    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.local_normal1, (Vec2{0.0f, 1.0f}));
    expect_vec_near(m.local_normal2, tilt.inverse_transform_vector({0.0f, -1.0f}));
}

TEST(HalfSpaceManifold, BorderRadiiPutTheContactsOnTheSurface) {
    const HalfSpace ground({0.0f, 1.0f});
    const Iso2 pos12 = Iso2::from_translation({0.0f, 0.45f});
    // Outer outline 1 × 0.5, like the plain box above.
    const RoundCuboid rounded(Cuboid(Vec2{0.9f, 0.4f}), 0.1f);
    const Manifold m = convex_manifold(pos12, ground, rounded, 0.0f);
    ASSERT_EQ(m.points.size(), 2u);
    expect_contact(m, F0, V2, {0.9f, 0.0f}, {0.9f, -0.5f}, -0.05f);
    expect_contact(m, F0, V3, {-0.9f, 0.0f}, {-0.9f, -0.5f}, -0.05f);

    // A capsule lying flat: its segment's two ends.
    const Capsule capsule({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.5f);
    const Manifold c = convex_manifold(pos12, ground, capsule, 0.0f);
    ASSERT_EQ(c.points.size(), 2u);
    expect_contact(c, F0, V0, {-1.0f, 0.0f}, {-1.0f, -0.5f}, -0.05f);
    expect_contact(c, F0, V2, {1.0f, 0.0f}, {1.0f, -0.5f}, -0.05f);
}

TEST(PolygonalFeatureMapsManifold, PolygonsSegmentsAndRoundedShapes) {
    const ConvexPolygon square = square_polygon();
    // Square 2 resting 0.05 deep on square 1, shifted by 0.5: polygon features pack vertex i as
    // 2i and edge i as 2i + 1.
    const Manifold squares = convex_manifold(Iso2::from_translation({0.5f, 1.95f}), square, square, 0.0f);
    ASSERT_EQ(squares.points.size(), 2u);
    expect_vec_near(squares.local_normal1, {0.0f, 1.0f});
    expect_vec_near(squares.local_normal2, {0.0f, -1.0f});
    expect_contact(squares, PackedFeatureId::vertex(4), F1, {1.0f, 1.0f}, {0.5f, -1.0f}, -0.05f);
    expect_contact(squares, PackedFeatureId::face(5), V0, {-0.5f, 1.0f}, {-1.0f, -1.0f}, -0.05f);

    // A segment through the base of a triangle (segment faces: 1 the whole segment).
    const Segment segment({-1.0f, 0.0f}, {1.0f, 0.0f});
    const Triangle triangle({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.75f});
    const Manifold across = convex_manifold(Iso2::from_translation({0.1f, -0.02f}), segment, triangle, 0.0f);
    ASSERT_EQ(across.points.size(), 2u);
    expect_contact(across, F1, V0, {-0.4f, 0.0f}, {-0.5f, 0.0f}, -0.02f);
    expect_contact(across, F1, V1, {0.6f, 0.0f}, {0.5f, 0.0f}, -0.02f);

    // A rounded box (outer outline 1 × 0.5) 0.05 deep on a box: the points lie on the outlines.
    const RoundCuboid rounded(Cuboid(Vec2{0.9f, 0.4f}), 0.1f);
    const Cuboid box({1.0f, 0.5f});
    const Manifold r = convex_manifold(Iso2::from_translation({0.3f, 0.95f}), rounded, box, 0.0f);
    ASSERT_EQ(r.points.size(), 2u);
    expect_contact(r, V0, PackedFeatureId::face(62), {0.9f, 0.5f}, {0.6f, -0.5f}, -0.05f);
    expect_contact(r, CUBOID_TOP, V3, {-0.7f, 0.5f}, {-1.0f, -0.5f}, -0.05f);
}

TEST(PolygonalFeatureMapsManifold, ApartOrCornerToCorner) {
    const ConvexPolygon square = square_polygon();
    // Beyond the prediction: no points, and the first normal is a direction that separates them.
    const Iso2 far = Iso2::from_translation({3.0f, 3.5f});
    const Manifold apart = convex_manifold(far, square, square, 0.1f);
    EXPECT_TRUE(apart.points.empty());
    const Vec2 n = apart.local_normal1;
    EXPECT_NEAR(n.norm(), 1.0f, 1e-6f);
    EXPECT_GT((square.support_point(far, -n) - square.local_support_point(n)).dot(n), 0.1f);

    // Corner to corner, with no overlap of the faces along the normal: the closest pair itself,
    // on no identified feature.
    const Triangle triangle({-0.6f, -0.4f}, {0.6f, -0.4f}, {0.0f, 0.5f});
    const Manifold corners = convex_manifold(Iso2::from_translation({1.7f, -0.3f}), triangle, triangle, 1.0f);
    ASSERT_EQ(corners.points.size(), 1u);
    expect_contact(corners, PackedFeatureId::unknown(), PackedFeatureId::unknown(), {0.6f, -0.4f},
                   {-0.6f, -0.4f}, std::sqrt(0.34f));
    expect_vec_near(corners.local_normal1, Vec2{0.5f, -0.3f}.normalize());
}

// Boxes and triangles take their normal from a separating axis, whose faces can lie beside each
// other along it, corner to corner: the nearest corners are the contact, at their own distance,
// in both orders, as long as that distance is within the prediction.
TEST(SeparatingAxisManifold, FacesBesideEachOtherKeepTheirNearestCorners) {
    struct Case {
        const char* what;
        SharedShape s1, s2;
        Iso2 pose1, pose2;
        Vec2 corner1, corner2;  // world frame
        Real prediction;
    };
    const Case cases[] = {
        {"two boxes, 0.1 apart across and 0.02 along", SharedShape::cuboid(0.5f, 0.5f), SharedShape::cuboid(0.5f, 0.5f),
         Iso2::identity(), Iso2::from_translation({1.1f, 1.02f}), {0.5f, 0.5f}, {0.6f, 0.52f}, 0.2f},
        // A triangle 0.0241 from a box, its face 0.0034 rad from the box's: the face ends 0.0133
        // beyond the box's corner.
        {"a triangle beside a box's corner",
         SharedShape::triangle({-0.92099303f, -0.30176124f}, {0.92099303f, -0.30176124f}, {0.0173216425f, 0.60352248f}),
         SharedShape::cuboid(0.828597665f, 0.616952837f), Iso2{Rot2{-0.205138296f, 0.978733003f}, {-0.71132046f, -0.495528281f}},
         Iso2{Rot2{-0.835833848f, 0.548982561f}, {0.126910999f, -2.32972145f}}, {}, {}, 0.126f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Real exact = (c.corner2 - c.corner1).norm();
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "swapped" : "in order");
            const Shape& s1 = swapped ? *c.s2 : *c.s1;
            const Shape& s2 = swapped ? *c.s1 : *c.s2;
            const Iso2& pose1 = swapped ? c.pose2 : c.pose1;
            const Iso2& pose2 = swapped ? c.pose1 : c.pose2;
            const Manifold m = convex_manifold(pose1.inv_mul(pose2), s1, s2, c.prediction);
            ASSERT_EQ(m.points.size(), 1u);
            const Tracked& p = m.points[0];
            const Vec2 p1 = pose1.transform_point(p.local_point1), p2 = pose2.transform_point(p.local_point2);
            // Two corners, at their own distance, which is the shapes'.
            EXPECT_TRUE(p.feature1.is_vertex());
            EXPECT_TRUE(p.feature2.is_vertex());
            EXPECT_NEAR(p.distance, (p2 - p1).norm(), 1e-6f);
            if (c.prediction == 0.2f) {
                expect_vec_near(swapped ? p2 : p1, c.corner1);
                expect_vec_near(swapped ? p1 : p2, c.corner2);
                EXPECT_NEAR(p.distance, exact, 1e-6f);
            } else {
                EXPECT_NEAR(p.distance, 0.0241341352f, 1e-6f);
            }
            // Nearer than the prediction by less than the corners' distance: none.
            EXPECT_TRUE(convex_manifold(pose1.inv_mul(pose2), s1, s2, p.distance * 0.99f).points.empty());
        }
    }
}

TEST(PolygonalFeatureMapsManifold, NormalConstraintsRefuseOrBendTheNormal) {
    const ConvexPolygon square = square_polygon();
    const Iso2 resting = Iso2::from_translation({0.5f, 1.95f});
    const FixedNormal refuse({0.0f, 1.0f}, false), accept({0.0f, 1.0f}, true);

    Manifold m;
    m.local_normal1 = {1.0f, 0.0f};
    m.local_normal2 = {-1.0f, 0.0f};
    for (const auto& [c1, c2] : {std::pair<const NormalConstraints*, const NormalConstraints*>{&refuse, nullptr},
                                 {nullptr, &refuse}}) {
        ASSERT_TRUE(DefaultDispatcher().contact_manifold_convex_convex(resting, square, square, c1, c2, 0.0f, m).is_ok());
        EXPECT_TRUE(m.points.empty());
        EXPECT_EQ(m.local_normal2, (Vec2{-1.0f, 0.0f}));
    }

    // A constraint that keeps the normal changes nothing.
    EXPECT_EQ(convex_manifold(resting, square, square, 0.0f, nullptr, &accept).points.size(), 2u);
    // Bent almost sideways, the clipped contacts lie far deeper than the shapes overlap (5 ×
    // 0.05) and are dropped.
    const FixedNormal sideways(Vec2{1.0f, 0.2f}.normalize(), true);
    const Manifold bent = convex_manifold(resting, square, square, 0.0f, &sideways, nullptr);
    EXPECT_TRUE(bent.points.empty());
    expect_vec_near(bent.local_normal1, Vec2{1.0f, 0.2f}.normalize());
}

TEST(DropDeepContacts, OnlyContactsDeeperThanFiveTimesAPenetratingSeparation) {
    auto manifold = [](Real d0, Real d1) {
        Manifold m;
        m.points.push_back(Tracked::new_({0.0f, 0.0f}, {}, F0, F0, d0));
        m.points.push_back(Tracked::new_({1.0f, 0.0f}, {}, F1, F1, d1));
        return m;
    };
    Manifold m = manifold(-0.3f, 0.1f);
    drop_deep_contacts(m, 0.0f);
    EXPECT_EQ(m.points.size(), 2u);
    drop_deep_contacts(m, -0.05f);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].feature1, F1);

    // The first is kept in place; exactly 5 × the separation is not deeper.
    m = manifold(-0.25f, -0.5f);
    drop_deep_contacts(m, -0.05f);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].distance, -0.25f);
}

// Each pair, recomputed after a slide too long for the fast update, keeps the data of the contacts
// whose features persist; a contact on new features starts with the default data.
TEST(OtherConvexManifolds, RecomputingKeepsTheDataOfPersistingContacts) {
    const Cuboid box({1.0f, 0.5f});
    const Triangle triangle({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.75f});
    const Capsule capsule({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.5f);
    const HalfSpace ground({0.0f, 1.0f});
    const ConvexPolygon square = square_polygon();
    struct Case {
        const char* what;
        const Shape& s1;
        const Shape& s2;
        Iso2 before, after;
    };
    const Case cases[] = {
        {"cuboid, triangle", box, triangle, Iso2::from_translation({0.2f, 0.45f}),
         Iso2::from_translation({0.3f, 0.46f})},
        {"triangle, cuboid", triangle, box, Iso2::from_translation({-0.2f, -0.45f}),
         Iso2::from_translation({-0.3f, -0.44f})},
        {"capsules", capsule, capsule, Iso2::from_translation({0.5f, 0.9f}), Iso2::from_translation({0.4f, 0.92f})},
        {"half-space, cuboid", ground, box, Iso2::from_translation({0.0f, 0.45f}),
         Iso2::new_({0.1f, 0.46f}, 0.01f)},
        {"squares", square, square, Iso2::from_translation({0.5f, 1.95f}), Iso2::from_translation({0.6f, 1.96f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DefaultDispatcher dispatcher;
        std::vector<Manifold> manifolds;
        OptionalWorkspace workspace;
        ASSERT_TRUE(dispatcher.contact_manifolds(c.before, c.s1, c.s2, 0.0f, manifolds, workspace).is_ok());
        ASSERT_EQ(manifolds.size(), 1u);
        const std::vector<Tracked> old(manifolds[0].points.begin(), manifolds[0].points.end());
        ASSERT_EQ(old.size(), 2u);
        for (std::size_t i = 0; i < old.size(); ++i) manifolds[0].points[i].data.impulse = int(i) + 1;

        ASSERT_TRUE(dispatcher.contact_manifolds(c.after, c.s1, c.s2, 0.0f, manifolds, workspace).is_ok());
        ASSERT_EQ(manifolds.size(), 1u);
        const Manifold& m = manifolds[0];
        ASSERT_EQ(m.points.size(), 2u);
        int kept = 0;
        for (const Tracked& p : m.points) {
            int expected = 0;
            for (std::size_t i = 0; i < old.size(); ++i)
                if (old[i].feature1 == p.feature1 && old[i].feature2 == p.feature2) expected = int(i) + 1;
            EXPECT_EQ(p.data.impulse, expected);
            kept += expected != 0;
        }
        EXPECT_GE(kept, 1);
    }
}

// A motion of a fraction of a millimetre re-measures the contacts in place: same features, same
// data, the normals untouched, the distances moved by the motion along the normal.
TEST(OtherConvexManifolds, SmallMotionsReMeasureRestingContactsInPlace) {
    const Cuboid box({1.0f, 0.5f});
    const Triangle triangle({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.75f});
    const ConvexPolygon square = square_polygon();
    const Vec2 nudge{1.0e-4f, 2.0e-4f};
    struct Case {
        const char* what;
        const Shape& s1;
        const Shape& s2;
        Iso2 pos12;
    };
    // The triangle first: the fast update measures in the manifold's order, not the cuboid's.
    const Case cases[] = {
        {"triangle, cuboid", triangle, box, Iso2::from_translation({-0.2f, -0.45f})},
        {"squares", square, square, Iso2::from_translation({0.5f, 1.95f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DefaultDispatcher dispatcher;
        Manifold m;
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(c.pos12, c.s1, c.s2, nullptr, nullptr, 0.0f, m).is_ok());
        ASSERT_EQ(m.points.size(), 2u);
        m.points[0].data.impulse = 5;
        m.points[1].data.impulse = 6;
        const Manifold before = m;
        const Iso2 moved{c.pos12.rotation, c.pos12.translation + nudge};
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(moved, c.s1, c.s2, nullptr, nullptr, 0.0f, m).is_ok());
        ASSERT_EQ(m.points.size(), 2u);
        EXPECT_EQ(m.local_normal1, before.local_normal1);
        EXPECT_EQ(m.local_normal2, before.local_normal2);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(m.points[i].feature1, before.points[i].feature1);
            EXPECT_EQ(m.points[i].feature2, before.points[i].feature2);
            EXPECT_EQ(m.points[i].data, before.points[i].data);
            EXPECT_NEAR(m.points[i].distance, before.points[i].distance + nudge.dot(before.local_normal1), 1e-6f);
        }
        // A tiny turn as well: a full computation would turn one of the normals with its shape.
        const Iso2 turned{c.pos12.rotation * Rot2::from_angle(2.0e-4f), moved.translation};
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(turned, c.s1, c.s2, nullptr, nullptr, 0.0f, m).is_ok());
        ASSERT_EQ(m.points.size(), 2u);
        EXPECT_EQ(m.local_normal1, before.local_normal1);
        EXPECT_EQ(m.local_normal2, before.local_normal2);
        EXPECT_EQ(m.points[0].data, before.points[0].data);
    }
}

// ---------------------------------------------------------------------------------------------
// Routing

TEST(ContactManifoldsRouting, FirstMatchingRuleWins) {
    using T = ShapeType;
    using R = ContactManifoldsRoute;
    struct Case {
        T t1;
        bool c1;
        T t2;
        bool c2;
        R route;
    };
    const Case cases[] = {
        {T::TriMesh, true, T::Compound, true, R::CompositeComposite},
        {T::Cuboid, false, T::TriMesh, true, R::TriMeshShape},
        {T::TriMesh, true, T::Ball, false, R::TriMeshShape},
        {T::HeightField, false, T::Compound, true, R::HeightFieldComposite},
        {T::HeightField, false, T::Ball, false, R::HeightFieldShape},
        {T::Ball, false, T::HeightField, false, R::HeightFieldShape},
        {T::Ball, false, T::Polyline, true, R::ShapeComposite},
        {T::Ball, false, T::Cuboid, false, R::ConvexConvex},
        {T::HalfSpace, false, T::HalfSpace, false, R::ConvexConvex},
        {T::Compound, true, T::HeightField, false, R::CompositeHeightField},
        // A mesh meets a heightfield as a composite, not through the mesh routine.
        {T::TriMesh, true, T::HeightField, false, R::CompositeHeightField},
        {T::HeightField, false, T::TriMesh, true, R::HeightFieldComposite},
        {T::Compound, true, T::Cuboid, false, R::CompositeShape},
        // Two heightfields have no algorithm; an empty success would hide that.
        {T::HeightField, false, T::HeightField, false, R::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t1 << (c.c1 ? "*" : "") << " / " << c.t2 << (c.c2 ? "*" : ""));
        EXPECT_EQ(route_contact_manifolds(c.t1, c.c1, c.t2, c.c2), c.route);
    }
}

TEST(ContactManifoldsRouting, ConvexPairsByTypeCode) {
    using T = ShapeType;
    using R = ConvexManifoldRoute;
    struct Case {
        T t1, t2;
        R route;
    };
    const Case cases[] = {
        {T::Ball, T::Ball, R::BallBall},
        {T::Ball, T::Cuboid, R::ConvexBall},
        {T::Ball, T::HalfSpace, R::ConvexBall},
        {T::Cuboid, T::Ball, R::ConvexBall},
        {T::Cuboid, T::Cuboid, R::CuboidCuboid},
        {T::Cuboid, T::Triangle, R::CuboidTriangle},
        {T::Cuboid, T::HalfSpace, R::ShapeHalfSpace},
        {T::Cuboid, T::Capsule, R::PolygonalFeatureMaps},
        {T::Capsule, T::Ball, R::ConvexBall},
        {T::Capsule, T::Capsule, R::CapsuleCapsule},
        {T::Capsule, T::HalfSpace, R::ShapeHalfSpace},
        {T::HalfSpace, T::Ball, R::ConvexBall},
        {T::Triangle, T::Ball, R::ConvexBall},
        {T::Triangle, T::Cuboid, R::CuboidTriangle},
        {T::Triangle, T::HalfSpace, R::ShapeHalfSpace},
        {T::HalfSpace, T::Cuboid, R::HalfSpaceShape},
        {T::HalfSpace, T::HalfSpace, R::HalfSpaceShape},
        {T::ConvexPolygon, T::HalfSpace, R::ShapeHalfSpace},
        {T::Segment, T::Triangle, R::PolygonalFeatureMaps},
        {T::RoundCuboid, T::Cuboid, R::PolygonalFeatureMaps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t1 << " / " << c.t2);
        EXPECT_EQ(route_contact_manifold_convex_convex(c.t1, c.t2), c.route);
    }
}

TEST(ContactManifoldsRouting, PairsWithoutAnAlgorithmAreUnsupportedAndLeaveTheManifold) {
    const DefaultDispatcher default_dispatcher;
    const Dispatcher& dispatcher = default_dispatcher;
    const Cuboid cuboid(Vec2{1.0f, 1.0f});
    // Type codes without the shapes behind them: no polygonal feature map, no downcast.
    const CodeOnlyShape triangle(ShapeType::Triangle), halfspace(ShapeType::HalfSpace),
        polygon(ShapeType::ConvexPolygon);
    const Iso2 pos12 = Iso2::from_translation({0.0f, 1.5f});

    Manifold m;
    m.points.push_back(contact_with(PackedFeatureId::face(1), PackedFeatureId::face(2), 3));
    m.local_normal1 = {0.0f, 1.0f};
    const Manifold before = m;
    const HalfSpace ground({0.0f, 1.0f});
    const std::pair<const Shape*, const Shape*> unsupported[] = {
        {&ground, &ground}, {&halfspace, &halfspace}, {&polygon, &cuboid}, {&cuboid, &polygon}, {&halfspace, &polygon}};
    for (const auto& [s1, s2] : unsupported) {
        SCOPED_TRACE(testing::Message() << s1->shape_type() << " / " << s2->shape_type());
        EXPECT_TRUE(dispatcher.contact_manifold_convex_convex(pos12, *s1, *s2, nullptr, nullptr, 0.1f, m)
                        .is_unsupported());
        EXPECT_EQ(m.points, before.points);
        EXPECT_EQ(m.local_normal1, before.local_normal1);
    }
    // A pair routed by its codes whose shapes are not of those kinds is left alone.
    for (const auto& [s1, s2] : {std::pair<const Shape*, const Shape*>{&cuboid, &triangle}, {&triangle, &cuboid},
                                 {&cuboid, &halfspace}, {&halfspace, &cuboid}}) {
        EXPECT_TRUE(dispatcher.contact_manifold_convex_convex(pos12, *s1, *s2, nullptr, nullptr, 0.1f, m).is_ok());
        EXPECT_EQ(m.points, before.points);
        EXPECT_EQ(m.local_normal1, before.local_normal1);
    }

    // Through the list: the pair gets its one manifold, left empty.
    std::vector<Manifold> manifolds;
    OptionalWorkspace workspace;
    EXPECT_TRUE(dispatcher.contact_manifolds(pos12, cuboid, polygon, 0.1f, manifolds, workspace).is_unsupported());
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_TRUE(manifolds[0].points.empty());
    // A box code on a shape that is not a box makes no box pair, though any box there would touch.
    const CodeOnlyShape box_code(ShapeType::Cuboid);
    const Iso2 inside = Iso2::from_translation({0.0f, 0.5f});
    for (const auto& [s1, s2] : {std::pair<const Shape*, const Shape*>{&box_code, &cuboid}, {&cuboid, &box_code}}) {
        manifolds.clear();
        (void)dispatcher.contact_manifolds(inside, *s1, *s2, 0.1f, manifolds, workspace);
        ASSERT_EQ(manifolds.size(), 1u);
        EXPECT_TRUE(manifolds[0].points.empty());
    }
    manifolds.clear();
    EXPECT_TRUE(dispatcher.contact_manifolds(inside, cuboid, cuboid, 0.1f, manifolds, workspace).is_ok());
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_FALSE(manifolds[0].points.empty());
    // A heightfield code on a shape that is not a heightfield finds nothing to do.
    const CodeOnlyShape heightfield(ShapeType::HeightField);
    manifolds.clear();
    EXPECT_TRUE(dispatcher.contact_manifolds(pos12, heightfield, cuboid, 0.1f, manifolds, workspace).is_ok());
    EXPECT_TRUE(manifolds.empty());
    EXPECT_FALSE(workspace.has_value());
}
