#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "vistel2d/src/query/persistent_query_dispatcher.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

// Stand-ins for the dynamics layer's data: 0 is the default a new manifold or contact gets.
struct ManifoldTag {
    int tag = 0;
    bool operator==(const ManifoldTag&) const = default;
};
struct Impulse {
    int value = 0;
    bool operator==(const Impulse&) const = default;
};

using Manifold = ContactManifold<ManifoldTag, Impulse>;
using TrackedImpulse = TrackedContact<Impulse>;
using DefaultDispatcher = DefaultPersistentQueryDispatcher<ManifoldTag, Impulse>;
using PartIds = std::pair<std::uint32_t, std::uint32_t>;

constexpr Real PREDICTION = 0.02f;

const DefaultDispatcher& dispatcher() {
    static const DefaultDispatcher instance;
    return instance;
}

// What a contact pair keeps from one call to the next.
struct PairRecord {
    std::vector<Manifold> manifolds;
    OptionalWorkspace workspace;
};

void update(const Iso2& pos12, const Shape& shape1, const Shape& shape2, PairRecord& pair) {
    ASSERT_TRUE(
        dispatcher().contact_manifolds(pos12, shape1, shape2, PREDICTION, pair.manifolds, pair.workspace).is_ok());
}

template <class W>
const W* workspace_as(const PairRecord& pair) {
    if (!pair.workspace || pair.workspace->data() == nullptr) return nullptr;
    const WorkspaceData& data = *pair.workspace->data();
    return typeid(data) == typeid(W) ? static_cast<const W*>(&data) : nullptr;
}

std::set<PartIds> part_ids(const std::vector<Manifold>& manifolds) {
    std::set<PartIds> ids;
    for (const Manifold& m : manifolds) ids.insert({m.part_id1, m.part_id2});
    return ids;
}

std::size_t count_points(const std::vector<Manifold>& manifolds) {
    std::size_t n = 0;
    for (const Manifold& m : manifolds) n += m.points.size();
    return n;
}

void expect_pose_near(const std::optional<Iso2>& actual, const std::optional<Iso2>& expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!actual) return;
    expect_vec_near(actual->translation, expected->translation, 1.0e-6f);
    expect_vec_near({actual->rotation.c, actual->rotation.s}, {expected->rotation.c, expected->rotation.s}, 1.0e-6f);
}

// The workspace and the manifold list agree: every sub-detector (or listed triangle) names its
// own manifold, whose part ids are those of the key in the order of the pair's shapes.
// `flipped`: the composite side (the mesh, the heightfield or the composite) is shape 2.
void expect_in_step(const PairRecord& pair, bool flipped) {
    ASSERT_TRUE(pair.workspace.has_value());
    ASSERT_NE(pair.workspace->data(), nullptr);
    const std::vector<Manifold>& manifolds = pair.manifolds;
    const auto side = [flipped](std::uint32_t part) { return flipped ? PartIds{0, part} : PartIds{part, 0}; };
    std::visit(
        [&](const auto* ws) {
            using W = std::remove_cvref_t<decltype(*ws)>;
            if constexpr (std::is_same_v<W, TriMeshShapeContactManifoldsWorkspace>) {
                ASSERT_EQ(ws->interferences.size(), manifolds.size());
                EXPECT_TRUE(ws->old_interferences.empty());
                for (std::size_t k = 0; k < manifolds.size(); ++k) {
                    EXPECT_EQ(PartIds(manifolds[k].part_id1, manifolds[k].part_id2), side(ws->interferences[k]));
                }
            } else {
                EXPECT_EQ(ws->detectors.size(), manifolds.size());
                std::set<std::size_t> named;
                for (const auto& [key, detector] : ws->detectors) {
                    ASSERT_LT(detector.manifold_id, manifolds.size());
                    EXPECT_TRUE(named.insert(detector.manifold_id).second);
                    EXPECT_EQ(detector.timestamp, ws->timestamp);
                    PartIds expected;
                    if constexpr (std::is_same_v<typename W::KeyType, std::uint32_t>) {
                        expected = side(key);
                    } else if constexpr (std::is_same_v<W, HeightFieldCompositeShapeContactManifoldsWorkspace>) {
                        expected = flipped ? PartIds{key.second, key.first} : key;
                    } else {
                        expected = key;
                    }
                    const Manifold& m = manifolds[detector.manifold_id];
                    EXPECT_EQ(PartIds(m.part_id1, m.part_id2), expected);
                }
            }
        },
        pair.workspace->data()->as_typed_workspace_data());
}

// Dynamics data stamped on a pair's manifolds (by part pair) and contacts (by part pair and
// features), to see what a later call carries over.
using ContactKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
ContactKey contact_key(const Manifold& m, const TrackedImpulse& c) {
    return {m.part_id1, m.part_id2, c.feature1.value, c.feature2.value};
}
struct Stamps {
    std::map<PartIds, int> manifolds;
    std::map<ContactKey, int> contacts;
};

Stamps stamp(std::vector<Manifold>& manifolds) {
    Stamps stamps;
    int next = 1;
    for (Manifold& m : manifolds) {
        m.data.tag = next++;
        stamps.manifolds[{m.part_id1, m.part_id2}] = m.data.tag;
        for (TrackedImpulse& c : m.points) {
            c.data.value = next++;
            stamps.contacts[contact_key(m, c)] = c.data.value;
        }
    }
    return stamps;
}

// A part pair stamped before keeps its manifold's data and every contact on the same features
// keeps its own; everything else has the defaults. Returns the number of contacts carried over.
std::size_t expect_carried(const std::vector<Manifold>& manifolds, const Stamps& stamps) {
    std::size_t carried = 0;
    for (const Manifold& m : manifolds) {
        const auto stamped = stamps.manifolds.find({m.part_id1, m.part_id2});
        EXPECT_EQ(m.data.tag, stamped == stamps.manifolds.end() ? 0 : stamped->second)
            << "parts " << m.part_id1 << ", " << m.part_id2;
        for (const TrackedImpulse& c : m.points) {
            const auto old = stamps.contacts.find(contact_key(m, c));
            EXPECT_EQ(c.data.value, old == stamps.contacts.end() ? 0 : old->second)
                << "parts " << m.part_id1 << ", " << m.part_id2;
            if (old != stamps.contacts.end()) ++carried;
        }
    }
    return carried;
}

// The parts of a shape as the brute-force reference sees them: the present segments of a
// heightfield, the parts of a composite, or the shape itself.
struct Part {
    std::uint32_t id;
    std::optional<Iso2> pose;
    std::unique_ptr<Shape> shape;
};

std::vector<Part> parts_of(const Shape& shape) {
    std::vector<Part> parts;
    if (const HeightField* heightfield = shape.as_heightfield()) {
        for (std::uint32_t i = 0; i < heightfield->num_cells(); ++i) {
            if (const std::optional<Segment> segment = heightfield->segment_at(i)) {
                parts.push_back({i, std::nullopt, segment->clone_dyn()});
            }
        }
        return parts;
    }
    const SimdCompositeShape* composite = shape.as_composite_shape();
    if (composite == nullptr) {
        parts.push_back({0, std::nullopt, shape.clone_dyn()});
        return parts;
    }
    std::size_t count = 0;
    if (const Compound* compound = shape.as_compound()) count = compound->shapes().size();
    if (const Polyline* polyline = shape.as_polyline()) count = polyline->num_segments();
    if (const TriMesh* mesh = shape.as_trimesh()) count = mesh->num_triangles();
    for (std::uint32_t i = 0; i < count; ++i) {
        composite->map_part_at(i, [&](const Iso2* pose, const Shape& part, const NormalConstraints*) {
            parts.push_back({i, optional_pose(pose), part.clone_dyn()});
        });
    }
    return parts;
}

// Every pair of parts computed on its own, from scratch; only the pairs with contacts.
std::map<PartIds, Manifold> brute_force(const Iso2& pos12, const Shape& shape1, const Shape& shape2) {
    std::map<PartIds, Manifold> touching;
    const std::vector<Part> parts1 = parts_of(shape1);
    const std::vector<Part> parts2 = parts_of(shape2);
    for (const Part& p1 : parts1) {
        for (const Part& p2 : parts2) {
            const Iso2 pos = p1.pose.value_or(Iso2::identity()).inverse() * pos12 * p2.pose.value_or(Iso2::identity());
            Manifold m = Manifold::with_data(p1.id, p2.id, ManifoldTag{});
            m.part_pos1 = p1.pose;
            m.part_pos2 = p2.pose;
            (void)dispatcher().contact_manifold_convex_convex(pos, *p1.shape, *p2.shape, nullptr, nullptr,
                                                              PREDICTION, m);
            if (!m.points.empty()) touching.emplace(PartIds{p1.id, p2.id}, m);
        }
    }
    return touching;
}

// The pair's list holds each part pair at most once, and its contacts are those of the part pairs
// computed one by one: the same pairs touch, with the same points, normals, features and poses.
void expect_as_brute_force(const Iso2& pos12, const Shape& shape1, const Shape& shape2, const PairRecord& pair,
                           std::size_t min_touching) {
    const std::map<PartIds, Manifold> expected = brute_force(pos12, shape1, shape2);
    EXPECT_GE(expected.size(), min_touching) << "the scene should touch more parts";
    std::set<PartIds> seen;
    for (const Manifold& m : pair.manifolds) {
        const PartIds ids{m.part_id1, m.part_id2};
        SCOPED_TRACE(testing::Message() << "parts " << ids.first << ", " << ids.second);
        EXPECT_TRUE(seen.insert(ids).second) << "listed twice";
        const auto found = expected.find(ids);
        if (m.points.empty()) {
            EXPECT_TRUE(found == expected.end()) << "contacts missing";
            continue;
        }
        ASSERT_TRUE(found != expected.end()) << "contacts of parts that do not touch";
        const Manifold& e = found->second;
        expect_pose_near(m.part_pos1, e.part_pos1);
        expect_pose_near(m.part_pos2, e.part_pos2);
        expect_vec_near(m.local_normal1, e.local_normal1, 1.0e-4f);
        expect_vec_near(m.local_normal2, e.local_normal2, 1.0e-4f);
        ASSERT_EQ(m.points.size(), e.points.size());
        for (std::size_t k = 0; k < m.points.size(); ++k) {
            expect_vec_near(m.points[k].local_point1, e.points[k].local_point1, 1.0e-4f);
            expect_vec_near(m.points[k].local_point2, e.points[k].local_point2, 1.0e-4f);
            EXPECT_NEAR(m.points[k].distance, e.points[k].distance, 1.0e-4f);
            EXPECT_EQ(m.points[k].feature1, e.points[k].feature1);
            EXPECT_EQ(m.points[k].feature2, e.points[k].feature2);
        }
    }
    for (const auto& [ids, m] : expected) {
        EXPECT_TRUE(seen.contains(ids)) << "no manifold for touching parts " << ids.first << ", " << ids.second;
    }
}

// Flat ground from x = -6 to 6, top at y = 0, one unit deep. Triangle 2k has a top edge from
// x = 2k - 6 to 2k - 4; triangle 2k + 1 stands between them and touches the top at one vertex.
// Every side below the top is an internal edge.
TriMesh ground_strip() {
    std::vector<Vec2> vertices;
    for (int k = 0; k <= 6; ++k) vertices.push_back({static_cast<Real>(2 * k - 6), 0.0f});
    for (int k = 0; k <= 5; ++k) vertices.push_back({static_cast<Real>(2 * k - 5), -1.0f});
    std::vector<TriangleIndices> triangles;
    for (std::uint32_t k = 0; k <= 5; ++k) {
        triangles.push_back({k, 7 + k, k + 1});
        if (k < 5) triangles.push_back({7 + k, 8 + k, k + 1});
    }
    return TriMesh::new_(std::move(vertices), std::move(triangles));
}

HeightField flat_field() { return HeightField(std::vector<Real>(11, 0.0f), {10.0f, 1.0f}); }

Compound three_parts() {
    return Compound({{Iso2::new_({-1.0f, 0.24f}, 0.0f), SharedShape::cuboid(0.5f, 0.25f)},
                     {Iso2::new_({0.6f, 0.3f}, 0.3f), SharedShape::cuboid(0.4f, 0.3f)},
                     {Iso2::new_({1.8f, 0.19f}, 0.0f), SharedShape::ball(0.2f)}});
}

Polyline bumpy_ground() {
    return Polyline({{-3.0f, 0.0f}, {-1.5f, 0.05f}, {0.0f, 0.0f}, {1.5f, -0.05f}, {3.0f, 0.0f}});
}

// Ascending triangle ids are not the tree's order for the boxes below, so a merge that trusts
// the walk order would drop persisting triangles.
bool walk_order_is_sorted(const TriMesh& mesh, const Aabb& box) {
    std::vector<std::uint32_t> walk;
    mesh.qbvh().intersect_aabb(box, walk);
    return std::is_sorted(walk.begin(), walk.end());
}

// A box placed on a ground shape (a heightfield or a mesh), the ground first or second.
struct BoxOnGround {
    const Shape& ground;
    const Shape& box;
    bool flipped;
    PairRecord pair{};

    const Shape& shape1() const { return flipped ? box : ground; }
    const Shape& shape2() const { return flipped ? ground : box; }
    Iso2 pos12(Vec2 box_centre) const {
        const Iso2 box_pose = Iso2::from_translation(box_centre);
        return flipped ? box_pose.inverse() : box_pose;
    }
    void place(Vec2 box_centre) { update(pos12(box_centre), shape1(), shape2(), pair); }
    // The ids of a manifold of ground part `part`.
    PartIds ids(std::uint32_t part) const { return flipped ? PartIds{0, part} : PartIds{part, 0}; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Persistence

TEST(CompositeManifolds, BoxOnAHeightfieldKeepsItsSegmentsManifoldsAndDropsThoseItLeft) {
    const Cuboid box(Vec2{0.75f, 0.25f});
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "heightfield second" : "heightfield first");
        HeightField field = flat_field();
        BoxOnGround on{field, box, flipped};
        PairRecord& pair = on.pair;

        // Sunk 0.01 into the ground, across cells 4 ([-1, 0]) and 5 ([0, 1]).
        on.place({0.1f, 0.24f});
        ASSERT_NE(workspace_as<HeightFieldShapeContactManifoldsWorkspace>(pair), nullptr);
        expect_in_step(pair, flipped);
        EXPECT_EQ(part_ids(pair.manifolds), (std::set<PartIds>{on.ids(4), on.ids(5)}));
        EXPECT_EQ(count_points(pair.manifolds), 4u);
        Stamps stamps = stamp(pair.manifolds);

        // A small slide: every contact keeps its data.
        on.place({0.102f, 0.24f});
        expect_in_step(pair, flipped);
        EXPECT_EQ(expect_carried(pair.manifolds, stamps), 4u);

        // Off cell 4 onto cell 6: the manifold of segment 5 stays, segment 4's goes with its
        // sub-detector.
        stamps = stamp(pair.manifolds);
        on.place({1.102f, 0.24f});
        expect_in_step(pair, flipped);
        EXPECT_EQ(part_ids(pair.manifolds), (std::set<PartIds>{on.ids(5), on.ids(6)}));
        expect_carried(pair.manifolds, stamps);
        for (const Manifold& m : pair.manifolds) {
            EXPECT_EQ(m.data.tag != 0, PartIds(m.part_id1, m.part_id2) == on.ids(5));
        }

        // A removed segment under the box yields no part pair.
        field.set_segment_removed(5, true);
        on.place({1.102f, 0.24f});
        expect_in_step(pair, flipped);
        EXPECT_EQ(part_ids(pair.manifolds), (std::set<PartIds>{on.ids(6)}));

        on.place({1.102f, 3.0f});
        expect_in_step(pair, flipped);
        EXPECT_TRUE(pair.manifolds.empty());
    }
}

TEST(CompositeManifolds, BoxOnAMeshKeepsItsTrianglesManifoldsAndDropsThoseItLeft) {
    const TriMesh mesh = ground_strip();
    const Cuboid box(Vec2{1.5f, 0.5f});
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "mesh second" : "mesh first");
        BoxOnGround on{mesh, box, flipped};
        PairRecord& pair = on.pair;

        // Sunk 0.01, from x = -1.2 to 1.8: on the top edges of triangles 4 and 6 and the tip of 5;
        // the tips of 3 and 7 lie beyond the prediction but inside the enlarged box.
        on.place({0.3f, 0.49f});
        const auto* ws = workspace_as<TriMeshShapeContactManifoldsWorkspace>(pair);
        ASSERT_NE(ws, nullptr);
        expect_in_step(pair, flipped);
        EXPECT_EQ(part_ids(pair.manifolds), (std::set<PartIds>{on.ids(3), on.ids(4), on.ids(5), on.ids(6), on.ids(7)}));
        // Two per top edge; the tip of 5 clips to its tip and a far point of its side.
        EXPECT_EQ(count_points(pair.manifolds), 6u);
        expect_as_brute_force(on.pos12({0.3f, 0.49f}), on.shape1(), on.shape2(), pair, 3);
        const Aabb collected = ws->local_aabb2;
        const std::vector<std::uint32_t> listed = ws->interferences;
        Stamps stamps = stamp(pair.manifolds);

        // Within the enlarged box: the list is kept as it is and every contact keeps its data.
        on.place({0.302f, 0.49f});
        expect_in_step(pair, flipped);
        EXPECT_EQ(ws->local_aabb2.mins, collected.mins);
        EXPECT_EQ(ws->interferences, listed);
        EXPECT_EQ(expect_carried(pair.manifolds, stamps), 6u);

        // Out of it: triangles are collected again, 3 is left and 8 comes in. Triangles 4, 5 and
        // 6 still touch and keep their manifolds and the contacts on unchanged features (all but
        // the one at the box's right corner, which moved past triangle 6).
        stamps = stamp(pair.manifolds);
        on.place({0.8f, 0.49f});
        expect_in_step(pair, flipped);
        ASSERT_FALSE(walk_order_is_sorted(mesh, ws->local_aabb2));
        EXPECT_EQ(part_ids(pair.manifolds), (std::set<PartIds>{on.ids(4), on.ids(5), on.ids(6), on.ids(7), on.ids(8)}));
        EXPECT_EQ(expect_carried(pair.manifolds, stamps), 5u);

        on.place({0.8f, 3.0f});
        expect_in_step(pair, flipped);
        EXPECT_TRUE(pair.manifolds.empty());
    }
}

TEST(CompositeManifolds, InternalEdgesOfAFlatMeshGiveOnlyTheGroundNormal) {
    const TriMesh mesh = ground_strip();
    const Cuboid box(Vec2{1.5f, 0.5f});
    // The box spans a top vertex and the internal edges below it wherever it stands; its
    // corners stay farther than the prediction from the other top vertices.
    for (const bool flipped : {false, true}) {
        PairRecord pair;
        for (int step = -4; step <= 4; ++step) {
            const Real x = 0.1f * static_cast<Real>(step);
            SCOPED_TRACE(testing::Message() << (flipped ? "mesh second" : "mesh first") << ", box at " << x);
            const Iso2 box_pose = Iso2::from_translation({x, 0.49f});
            if (flipped) {
                update(box_pose.inverse(), box, mesh, pair);
            } else {
                update(box_pose, mesh, box, pair);
            }
            EXPECT_GE(count_points(pair.manifolds), 4u);
            for (const Manifold& m : pair.manifolds) {
                if (m.points.empty()) continue;
                // The mesh's normal up, the box's down, each in its own frame.
                expect_vec_near(flipped ? m.local_normal2 : m.local_normal1, {0.0f, 1.0f}, 1.0e-6f);
                expect_vec_near(flipped ? m.local_normal1 : m.local_normal2, {0.0f, -1.0f}, 1.0e-6f);
                // Clipping may add far points of a side; those within reach lie on the ground.
                for (const TrackedImpulse& c : m.points) {
                    if (c.distance <= PREDICTION) {
                        EXPECT_NEAR(c.distance, -0.01f, 1.0e-5f);
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Part pairs against the part-by-part reference

TEST(CompositeManifolds, EveryRouteFindsTheContactsOfEachPartPairAndKeepsThem) {
    const Compound compound = three_parts();
    const Polyline ground = bumpy_ground();
    const TriMesh mesh = ground_strip();
    const HeightField field = flat_field();
    const Cuboid box(Vec2{0.8f, 0.3f});
    const Ball ball(0.3f);
    // A second compound as wide as the first: equal root boxes keep composite 1 outside.
    const Compound twin = three_parts();
    const Iso2 resting = Iso2::new_({0.1f, 0.0f}, 0.0f);
    const Iso2 on_bumps = Iso2::new_({0.1f, -0.03f}, 0.0f);
    const Iso2 box_on_top = Iso2::new_({0.3f, 0.29f}, 0.02f);

    struct Case {
        const char* what;
        const Shape& shape1;
        const Shape& shape2;
        Iso2 pos12;
        std::size_t min_touching;
        bool flipped;
        const std::type_info& kind;
    };
    const Case cases[] = {
        {"compound on polyline", ground, compound, on_bumps, 3, false,
         typeid(CompositeShapeCompositeShapeContactManifoldsWorkspace)},
        {"polyline under compound", compound, ground, on_bumps.inverse(), 3, false,
         typeid(CompositeShapeCompositeShapeContactManifoldsWorkspace)},
        {"compound on mesh", mesh, compound, resting, 3, false,
         typeid(CompositeShapeCompositeShapeContactManifoldsWorkspace)},
        {"compound stacked on its twin", compound, twin, Iso2::new_({0.05f, 0.5f}, 0.0f), 2, false,
         typeid(CompositeShapeCompositeShapeContactManifoldsWorkspace)},
        {"box on compound", compound, box, Iso2::new_({0.0f, 0.8f}, 0.05f), 2, false,
         typeid(CompositeShapeShapeContactManifoldsWorkspace)},
        {"compound under box", box, compound, Iso2::new_({0.0f, 0.8f}, 0.05f).inverse(), 2, true,
         typeid(CompositeShapeShapeContactManifoldsWorkspace)},
        {"ball on polyline", ground, ball, Iso2::new_({-1.5f, 0.34f}, 0.0f), 2, false,
         typeid(CompositeShapeShapeContactManifoldsWorkspace)},
        {"compound on heightfield", field, compound, resting, 3, false,
         typeid(HeightFieldCompositeShapeContactManifoldsWorkspace)},
        {"heightfield under compound", compound, field, resting.inverse(), 3, true,
         typeid(HeightFieldCompositeShapeContactManifoldsWorkspace)},
        {"box on heightfield", field, box, box_on_top, 2, false, typeid(HeightFieldShapeContactManifoldsWorkspace)},
        {"box on mesh", mesh, box, box_on_top, 2, false, typeid(TriMeshShapeContactManifoldsWorkspace)},
        {"mesh under box", box, mesh, box_on_top.inverse(), 2, true, typeid(TriMeshShapeContactManifoldsWorkspace)},
        // A mesh meets a heightfield as a composite: its triangles against the segments.
        {"mesh on heightfield", field, mesh, Iso2::new_({0.5f, 1.0f}, 0.0f), 3, false,
         typeid(HeightFieldCompositeShapeContactManifoldsWorkspace)},
        {"heightfield under mesh", mesh, field, Iso2::new_({0.5f, 1.0f}, 0.0f).inverse(), 3, true,
         typeid(HeightFieldCompositeShapeContactManifoldsWorkspace)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairRecord pair;
        update(c.pos12, c.shape1, c.shape2, pair);
        ASSERT_NE(pair.workspace->data(), nullptr);
        EXPECT_EQ(typeid(*pair.workspace->data()), c.kind);
        expect_in_step(pair, c.flipped);
        expect_as_brute_force(c.pos12, c.shape1, c.shape2, pair, c.min_touching);

        // Called again a hair away, every part pair and every contact keeps its data.
        const Stamps stamps = stamp(pair.manifolds);
        const std::size_t points = count_points(pair.manifolds);
        const Iso2 nudged = Iso2::from_translation({1.0e-4f, 0.0f}) * c.pos12;
        update(nudged, c.shape1, c.shape2, pair);
        expect_in_step(pair, c.flipped);
        EXPECT_EQ(part_ids(pair.manifolds).size(), stamps.manifolds.size());
        EXPECT_EQ(expect_carried(pair.manifolds, stamps), points);
    }
}

TEST(CompositeManifolds, CompoundPartsRecordTheirPosesOnTheirSide) {
    const Compound compound = three_parts();
    const Cuboid box(Vec2{3.0f, 0.3f});
    const Iso2 under = Iso2::from_translation({0.0f, -0.3f});
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "compound second" : "compound first");
        PairRecord pair;
        if (flipped) {
            update(under.inverse(), box, compound, pair);
        } else {
            update(under, compound, box, pair);
        }
        ASSERT_EQ(pair.manifolds.size(), 3u);
        for (const Manifold& m : pair.manifolds) {
            const std::uint32_t part = flipped ? m.part_id2 : m.part_id1;
            EXPECT_EQ(flipped ? m.part_id1 : m.part_id2, 0u);
            ASSERT_LT(part, 3u);
            expect_pose_near(flipped ? m.part_pos2 : m.part_pos1, compound.shapes()[part].first);
            EXPECT_FALSE((flipped ? m.part_pos1 : m.part_pos2).has_value());
            // Each part rests on the box's top face: the part's normal, in the part's frame, is
            // straight down once the part's pose turns it into the compound's frame.
            ASSERT_FALSE(m.points.empty());
            const Iso2& part_pose = compound.shapes()[part].first;
            expect_vec_near(part_pose.transform_vector(flipped ? m.local_normal2 : m.local_normal1), {0.0f, -1.0f},
                            1.0e-6f);
        }
    }
    // Polyline and mesh parts carry no pose.
    PairRecord pair;
    update(Iso2::from_translation({0.0f, 0.29f}), bumpy_ground(), Cuboid(Vec2{1.0f, 0.3f}), pair);
    ASSERT_FALSE(pair.manifolds.empty());
    for (const Manifold& m : pair.manifolds) EXPECT_FALSE(m.part_pos1 || m.part_pos2);
}

// ---------------------------------------------------------------------------------------------
// Workspaces

TEST(CompositeManifolds, AShapeOfAnotherKindReplacesTheWorkspaceAndRebuildsTheManifolds) {
    const SharedShape mesh(std::make_unique<TriMesh>(ground_strip()));
    const SharedShape compound(std::make_unique<Compound>(three_parts()));
    const Cuboid box(Vec2{1.0f, 0.3f});
    const Iso2 pos12 = Iso2::from_translation({0.2f, 0.29f});
    PairRecord pair;
    update(pos12, mesh.get(), box, pair);
    ASSERT_NE(workspace_as<TriMeshShapeContactManifoldsWorkspace>(pair), nullptr);
    ASSERT_FALSE(pair.manifolds.empty());
    stamp(pair.manifolds);

    update(Iso2::from_translation({0.2f, 0.8f}), compound.get(), box, pair);
    ASSERT_NE(workspace_as<CompositeShapeShapeContactManifoldsWorkspace>(pair), nullptr);
    expect_in_step(pair, false);
    ASSERT_FALSE(pair.manifolds.empty());
    EXPECT_EQ(expect_carried(pair.manifolds, Stamps{}), 0u);

    // Back to the mesh: a fresh mesh workspace, nothing carried from the compound's manifolds.
    stamp(pair.manifolds);
    update(pos12, mesh.get(), box, pair);
    ASSERT_NE(workspace_as<TriMeshShapeContactManifoldsWorkspace>(pair), nullptr);
    expect_in_step(pair, false);
    EXPECT_EQ(expect_carried(pair.manifolds, Stamps{}), 0u);
}

TEST(CompositeManifoldsDeathTest, ANegativePredictionIsFatalOnEveryRoute) {
    const TriMesh mesh = ground_strip();
    const HeightField field = flat_field();
    const Compound compound = three_parts();
    const Cuboid box(Vec2{1.0f, 0.3f});
    const std::pair<const Shape*, const Shape*> pairs[] = {
        {&mesh, &box}, {&field, &box}, {&compound, &box}, {&box, &compound}, {&compound, &mesh}, {&field, &compound}};
    for (const auto& [shape1, shape2] : pairs) {
        std::vector<Manifold> manifolds;
        OptionalWorkspace workspace;
        EXPECT_DEATH((void)dispatcher().contact_manifolds(Iso2::identity(), *shape1, *shape2, -0.01f, manifolds,
                                                          workspace),
                     "The loosening margin must be positive\\.");
    }
}

// ---------------------------------------------------------------------------------------------
// Normal constraints handed out with parts

namespace {

class RecordingConstraint final : public NormalConstraints {
public:
    explicit RecordingConstraint(bool accept) : accept_(accept) {}
    bool project_local_normal_mut(Vec2&) const override { return accept_; }
    bool project_normals_side1(const Iso2&, Vec2&, Vec2&) const override {
        ++side1;
        return accept_;
    }
    bool project_normals_side2(const Iso2&, Vec2&, Vec2&) const override {
        ++side2;
        return accept_;
    }

    mutable int side1 = 0;
    mutable int side2 = 0;

private:
    bool accept_;
};

// A polyline whose segments come with one normal constraint.
class ConstrainedPolyline final : public Shape, public SimdCompositeShape {
public:
    ConstrainedPolyline(Polyline polyline, const NormalConstraints& constraints)
        : polyline_(std::move(polyline)), constraints_(&constraints) {}

    void map_part_at(std::uint32_t id, PartCallback callback) const override {
        polyline_.map_part_at(id, [&](const Iso2* pose, const Shape& part, const NormalConstraints*) {
            callback(pose, part, constraints_);
        });
    }
    const Qbvh<std::uint32_t>& qbvh() const override { return polyline_.qbvh(); }

    std::optional<Real> cast_local_ray(const Ray& ray, Real max, bool solid) const override {
        return polyline_.cast_local_ray(ray, max, solid);
    }
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max, bool solid) const override {
        return polyline_.cast_local_ray_and_get_normal(ray, max, solid);
    }
    PointProjection project_local_point(Vec2 p, bool solid) const override {
        return polyline_.project_local_point(p, solid);
    }
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 p) const override {
        return polyline_.project_local_point_and_get_feature(p);
    }
    Aabb compute_local_aabb() const override { return polyline_.compute_local_aabb(); }
    BoundingSphere compute_local_bounding_sphere() const override { return polyline_.compute_local_bounding_sphere(); }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<ConstrainedPolyline>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2, std::uint32_t) const override { return clone_dyn(); }
    Aabb compute_aabb(const Iso2& pose) const override { return polyline_.compute_aabb(pose); }
    MassProperties mass_properties(Real density) const override { return polyline_.mass_properties(density); }
    ShapeType shape_type() const override { return ShapeType::Polyline; }
    Real ccd_thickness() const override { return 0.0f; }
    Real ccd_angular_thickness() const override { return 0.0f; }
    const SimdCompositeShape* as_composite_shape() const override { return this; }
    void debug_fmt(std::ostream& os) const override { os << "ConstrainedPolyline"; }

private:
    Polyline polyline_;
    const NormalConstraints* constraints_;
};

}  // namespace

TEST(CompositeManifolds, PartsHandTheirNormalConstraintsToTheirSideOfEachPair) {
    const HeightField field = flat_field();
    // Only pairs whose algorithm computes them in the pair's own order (two polygonal feature
    // maps), so that the side a constraint is asked on is the side of its part.
    const Compound compound({{Iso2::new_({-1.0f, 0.24f}, 0.0f), SharedShape::cuboid(0.5f, 0.25f)},
                             {Iso2::new_({0.6f, 0.3f}, 0.3f), SharedShape::cuboid(0.4f, 0.3f)}});
    const Cuboid box(Vec2{0.5f, 0.25f});
    const Polyline flat({{-3.0f, 0.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}, {3.0f, 0.0f}});
    // Poses of the other shape on the polyline (or of the polyline on the heightfield).
    const Iso2 box_pose = Iso2::from_translation({0.2f, 0.24f});
    const Iso2 compound_pose = Iso2::from_translation({0.0f, 0.0f});
    const Iso2 over_field = Iso2::from_translation({0.1f, 0.01f});

    for (const bool accept : {true, false}) {
        const RecordingConstraint constraint(accept);
        const ConstrainedPolyline constrained(flat, constraint);
        struct Case {
            const char* what;
            const Shape& shape1;
            const Shape& shape2;
            Iso2 pos12;
            int side;
        };
        const Case cases[] = {
            {"polyline and box", constrained, box, box_pose, 1},
            {"box and polyline", box, constrained, box_pose.inverse(), 2},
            {"polyline and compound", constrained, compound, compound_pose, 1},
            {"compound and polyline", compound, constrained, compound_pose.inverse(), 2},
            {"heightfield and polyline", field, constrained, over_field, 2},
            {"polyline and heightfield", constrained, field, over_field.inverse(), 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (accept ? ", accepting" : ", refusing"));
            constraint.side1 = constraint.side2 = 0;
            PairRecord pair;
            update(c.pos12, c.shape1, c.shape2, pair);
            EXPECT_GT(c.side == 1 ? constraint.side1 : constraint.side2, 0);
            EXPECT_EQ(c.side == 1 ? constraint.side2 : constraint.side1, 0);
            EXPECT_FALSE(pair.manifolds.empty());
            // Refused normals leave every part pair without contacts.
            EXPECT_EQ(count_points(pair.manifolds) > 0, accept);
        }
    }
}

TEST(CompositeManifolds, TwoHeightfieldsAreReportedUnsupported) {
    const DefaultDispatcher dispatcher;
    const HeightField a({0.0f, 0.0f, 0.0f}, {4.0f, 1.0f});
    const HeightField b({0.0f, 0.0f, 0.0f}, {4.0f, 1.0f});
    std::vector<Manifold> manifolds;
    OptionalWorkspace workspace;
    EXPECT_TRUE(dispatcher.contact_manifolds(Iso2::identity(), a, b, 0.1f, manifolds, workspace).is_unsupported());
}
