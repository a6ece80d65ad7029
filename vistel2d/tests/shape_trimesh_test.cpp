/*
 * Tests for `TriMesh`, a mesh built from a vertex list and triangles given as index triples. The
 * tests cover fatal construction errors, boxes and mass compared against the same square as a
 * cuboid, and the flag-driven passes. Those passes merge vertices, prune degenerate, duplicate or
 * badly connected triangles, build half-edge topology and find connected components. They are
 * rerun by `set_flags` and `append`, and each one must leave the bounding tree matching the
 * surviving triangles. `square_mesh` supplies the usual fixture. `expect_tree_matches_triangles`
 * and `check_topology` re-check the tree and half-edge invariants after each change. Later tests
 * cover pseudo-normal clamping and ray and point queries, where features name triangles by index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

constexpr Real INF = std::numeric_limits<Real>::infinity();
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
using Flags = TriMeshFlags;

template <class T>
std::string debug_text(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// The square [−1, 1]² as two counter-clockwise triangles.
std::vector<Vec2> square_vertices(Vec2 offset = {}) {
    // The corners run counter-clockwise from (−1, −1), so [0, 1, 2] and [0, 2, 3] split the square
    // along the diagonal from (−1, −1) to (1, 1).
    return {Vec2{-1.0f, -1.0f} + offset, Vec2{1.0f, -1.0f} + offset, Vec2{1.0f, 1.0f} + offset,
            Vec2{-1.0f, 1.0f} + offset};
}
TriMesh square_mesh(Flags flags = Flags::empty()) {
    return TriMesh::with_flags(square_vertices(), {{0, 1, 2}, {0, 2, 3}}, flags);
}

// Every triangle id the tree holds, each with the box of its triangle.
void expect_tree_matches_triangles(const TriMesh& mesh) {
    std::vector<std::uint32_t> ids;
    // A box spanning ±1e30 overlaps every leaf, so this lists every triangle id that the tree
    // stores.
    mesh.qbvh().intersect_aabb(Aabb{Vec2::repeat(-1e30f), Vec2::repeat(1e30f)}, ids);
    // A multiset is used so that an id stored twice, or one missing, shows up in the comparison.
    std::multiset<std::uint32_t> got(ids.begin(), ids.end());
    std::multiset<std::uint32_t> want;
    for (std::uint32_t i = 0; i < mesh.num_triangles(); ++i) want.insert(i);
    EXPECT_EQ(got, want);
    for (std::uint32_t i = 0; i < mesh.num_triangles(); ++i) {
        // Each triangle's proxy names its leaf node, and that node's box must equal the triangle's
        // own box exactly. A box left stale after the vertices move fails here.
        EXPECT_EQ(*mesh.qbvh().node_aabb(mesh.qbvh().proxies()[i].node), mesh.triangle(i).compute_local_aabb());
    }
}

// Half-edge invariants: `next` cycles around each face, twins pair opposite edges, each vertex's
// edge starts at it. Returns the number of border edges.
std::size_t check_topology(const TriMesh& mesh) {
    const TriMeshTopology* topo = mesh.topology();
    EXPECT_NE(topo, nullptr);
    // Without a topology the checks below would dereference null, so the count returns 0.
    if (topo == nullptr) return 0;
    EXPECT_EQ(topo->vertices.size(), mesh.vertices().size());
    EXPECT_EQ(topo->faces.size(), mesh.num_triangles());
    EXPECT_EQ(topo->half_edges.size(), 3 * mesh.indices().size());
    std::size_t border = 0;
    for (std::uint32_t e = 0; e < topo->half_edges.size(); ++e) {
        const TopoDirectedEdge& he = topo->half_edges[e];
        // Half-edges are stored three per face in corner order. Half-edge e belongs to face e / 3,
        // starts at corner e mod 3, and its `next` is the following corner's half-edge in the same
        // face.
        const std::uint32_t f = e / 3;
        EXPECT_EQ(he.face, f);
        EXPECT_EQ(he.vertex, mesh.indices()[f][e % 3]);
        EXPECT_EQ(he.next, 3 * f + (e + 1) % 3);
        if (he.twin == INVALID_U32) {
            ++border;
            continue;
        }
        const TopoDirectedEdge& tw = topo->half_edges[he.twin];
        EXPECT_EQ(tw.twin, e);
        // A twin runs the same edge backwards: it starts where this half-edge ends and ends where
        // this one starts.
        EXPECT_EQ(tw.vertex, topo->half_edges[he.next].vertex);
        EXPECT_EQ(he.vertex, topo->half_edges[tw.next].vertex);
    }
    for (std::uint32_t v = 0; v < topo->vertices.size(); ++v) {
        const std::uint32_t e = topo->vertices[v].half_edge;
        if (e != INVALID_U32) {
            // A vertex used by no triangle holds INVALID_U32 and is skipped.
            EXPECT_EQ(topo->half_edges[e].vertex, v);
        }
    }
    return border;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TEST(TriMesh, ConstructorsRefuseAnEmptyTriangleList) {
    // The expected message is a regular expression, hence the escaped full stop.
    const char* msg = "A triangle mesh must contain at least one triangle\\.";
    EXPECT_DEATH(TriMesh::new_(square_vertices(), {}), msg);
    EXPECT_DEATH(TriMesh::with_flags(square_vertices(), {}, Flags::MERGE_VERTICES), msg);
    EXPECT_DEATH(SharedShape::trimesh(square_vertices(), {}), msg);
    EXPECT_DEATH(SharedShape::trimesh_with_flags({}, {}, Flags::BUILD_TOPOLOGY), msg);
    // Two meshes whose only triangle was pruned away: the joined mesh has none either.
    TriMesh empty = TriMesh::with_flags({{0, 0}, {1, 0}}, {{0, 0, 1}}, Flags::PRUNE_DEGENERATE);
    EXPECT_DEATH(empty.append(empty), msg);
}

TEST(TriMesh, IndicesBeyondTheVertexListAreFatal) {
    // The square has four vertices, so 4 is the first index past the end. The message quotes both
    // the length and the index.
    const char* msg = "index out of bounds: the len is 4 but the index is 4";
    EXPECT_DEATH(TriMesh::new_(square_vertices(), {{0, 1, 4}}), msg);
    EXPECT_DEATH(TriMesh::with_flags(square_vertices(), {{4, 1, 2}}, Flags::MERGE_VERTICES), msg);
    EXPECT_DEATH(TriMesh::with_flags(square_vertices(), {{0, 1, 2}, {0, 2, 4}}, Flags::FIND_COMPONENTS), msg);
    // The topology build meets the index first: the tree is built last.
    EXPECT_DEATH(TriMesh::with_flags(square_vertices(), {{0, 4, 2}}, Flags::BUILD_TOPOLOGY), msg);

    const TriMesh mesh = square_mesh();
    // Part indices are triangle indices, and the square has two triangles.
    EXPECT_DEATH(mesh.map_part_at(2, [](const Iso2*, const Shape&, const NormalConstraints*) {}),
                 "index out of bounds: the len is 2 but the index is 2");
    EXPECT_DEATH(mesh.triangle(7), "index out of bounds: the len is 2 but the index is 7");
}

TEST(TriMesh, PartsAreTheTrianglesWithoutPoseOrConstraints) {
    const TriMesh mesh = square_mesh();
    int calls = 0;
    // Triangle 1 is [0, 2, 3]: (−1, −1), (1, 1) and (−1, 1).
    mesh.map_part_at(1, [&](const Iso2* pose, const Shape& part, const NormalConstraints* nc) {
        ++calls;
        EXPECT_EQ(pose, nullptr);
        EXPECT_EQ(nc, nullptr);
        ASSERT_NE(part.as_triangle(), nullptr);
        EXPECT_EQ(*part.as_triangle(), Triangle({-1, -1}, {1, 1}, {-1, 1}));
    });
    mesh.map_typed_part_at(0, [&](const Iso2* pose, const Triangle& tri, const NormalConstraints*) {
        ++calls;
        EXPECT_EQ(pose, nullptr);
        EXPECT_EQ(tri, Triangle({-1, -1}, {1, -1}, {1, 1}));
    });
    EXPECT_EQ(calls, 2);
    static_assert(TypedSimdCompositeShape<TriMesh>);
    // The composite view is the mesh itself seen through its base class, and its tree is the
    // mesh's own object.
    EXPECT_EQ(mesh.as_composite_shape(), static_cast<const SimdCompositeShape*>(&mesh));
    EXPECT_EQ(&mesh.as_composite_shape()->qbvh(), &mesh.qbvh());
    expect_tree_matches_triangles(mesh);
}

TEST(TriMesh, FromPolygonTriangulatesOrGivesNone) {
    // An L-shaped hexagon: four triangles covering its area, indices into the given points.
    const std::vector<Vec2> l_shape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    std::optional<TriMesh> mesh = TriMesh::from_polygon(l_shape);
    ASSERT_TRUE(mesh.has_value());
    // The mesh keeps the polygon's points in their given order, and only the indices are produced.
    EXPECT_EQ(mesh->vertices(), l_shape);
    // Six corners give 6 − 2 = 4 triangles.
    EXPECT_EQ(mesh->num_triangles(), 4u);
    EXPECT_EQ(mesh->flags(), Flags::empty());
    Real area = 0.0f;
    for (std::uint32_t i = 0; i < mesh->num_triangles(); ++i) {
        const Triangle t = mesh->triangle(i);
        // Half the cross product of two sides is the signed area. The total must equal the L's
        // area, 2 × 2 − 1 = 3.
        area += 0.5f * (t.b - t.a).perp(t.c - t.a);
    }
    EXPECT_FLOAT_EQ(area, 3.0f);
    EXPECT_EQ(mesh->local_aabb(), (Aabb{{0, 0}, {2, 2}}));

    // Two points, or none at all, give no mesh.
    EXPECT_FALSE(TriMesh::from_polygon({{0, 0}, {1, 0}}).has_value());
    EXPECT_FALSE(TriMesh::from_polygon({}).has_value());
    // A repeated point gives a zero-length edge, which cannot be clipped.
    EXPECT_FALSE(TriMesh::from_polygon({{0, 0}, {1, 0}, {1, 0}, {0, 1}}).has_value());
    // Non-finite coordinates give none instead of stopping in the corner test.
    for (Vec2 bad : {Vec2{NaN, 0}, Vec2{0, INF}, Vec2{-INF, 1}}) {
        EXPECT_FALSE(TriMesh::from_polygon({{0, 0}, {1, 0}, bad, {0, 1}}).has_value()) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Boxes and mass properties

TEST(TriMesh, SquareMeshHasTheBoxesAndMassOfTheCuboid) {
    const TriMesh mesh = square_mesh();
    const Cuboid cuboid(Vec2{1.0f, 1.0f});
    // The cuboid built from (1, 1) must have the same box as the square [−1, 1]².
    EXPECT_EQ(mesh.local_aabb(), cuboid.compute_local_aabb());
    EXPECT_EQ(mesh.compute_local_aabb(), cuboid.compute_local_aabb());
    for (const Iso2& pose : {Iso2::identity(), Iso2::new_(Vec2{3.0f, -2.0f}, 0.6f), Iso2::new_(Vec2{-1.0f, 4.0f}, -2.1f)}) {
        const Aabb a = mesh.compute_aabb(pose);
        const Aabb b = cuboid.compute_aabb(pose);
        expect_vec_near(a.mins, b.mins);
        expect_vec_near(a.maxs, b.maxs);
        EXPECT_EQ(mesh.aabb(pose), a);
        const BoundingSphere s = mesh.compute_bounding_sphere(pose);
        // The sphere's centre is the origin moved by the pose, and its radius √2 reaches the
        // corners.
        expect_vec_near(s.center, pose.translation);
        EXPECT_FLOAT_EQ(s.radius, std::sqrt(2.0f));
    }
    const Aabb swept = mesh.compute_swept_aabb(Iso2::identity(), Iso2::from_translation({5.0f, 0.0f}));
    // Moving by 5 in x stretches the box's right side from x = 1 to x = 6.
    EXPECT_EQ(swept, (Aabb{{-1, -1}, {6, 1}}));

    for (Real density : {1.0f, 2.5f}) {
        const MassProperties m = mesh.mass_properties(density);
        const MassProperties c = cuboid.mass_properties(density);
        EXPECT_TRUE(m.relative_eq(c, 1e-6f, 1e-5f)) << m << " vs " << c;
        // The mass is the area 4 times the density.
        EXPECT_FLOAT_EQ(m.mass(), 4.0f * density);
    }
    // Off-centre: the centre of mass follows the vertices.
    const TriMesh moved = TriMesh::new_(square_vertices({2.0f, 3.0f}), {{0, 1, 2}, {0, 2, 3}});
    expect_vec_near(moved.mass_properties(1.0f).local_center_of_mass, {2.0f, 3.0f});
    // Moving the square does not change its inertia about its centre of mass.
    EXPECT_NEAR(moved.mass_properties(1.0f).principal_inertia(), cuboid.mass_properties(1.0f).principal_inertia(),
                1e-4f);
}

TEST(TriMesh, ShapeTraits) {
    const TriMesh mesh = square_mesh();
    EXPECT_EQ(mesh.shape_type(), ShapeType::TriMesh);
    EXPECT_EQ(mesh.as_typed_shape().kind, ShapeType::TriMesh);
    EXPECT_EQ(mesh.as_typed_shape().shape, &mesh);
    EXPECT_EQ(mesh.ccd_thickness(), 0.0f);
    EXPECT_EQ(mesh.ccd_angular_thickness(), 0.7853982f);
    EXPECT_FALSE(mesh.is_convex());
    EXPECT_EQ(mesh.as_support_map(), nullptr);
    EXPECT_FALSE(mesh.as_polygonal_feature_map().has_value());
    EXPECT_FALSE(mesh.feature_normal_at_point(FeatureId::face(0), {1, 0}).has_value());
    // The mesh and its Shape view both print the same fixed text.
    EXPECT_EQ(debug_text(mesh), "GenericTriMesh");
    EXPECT_EQ(debug_text(static_cast<const Shape&>(mesh)), "GenericTriMesh");

    const SharedShape shared = SharedShape::trimesh(square_vertices(), {{0, 1, 2}, {0, 2, 3}});
    ASSERT_NE(shared->as_trimesh(), nullptr);
    EXPECT_EQ(shared->as_trimesh()->indices(), mesh.indices());
    EXPECT_EQ(shared->as_ball(), nullptr);
    EXPECT_EQ(SharedShape::cuboid(1, 1)->as_trimesh(), nullptr);
    EXPECT_EQ(debug_text(shared), "SharedShape(TriMesh(GenericTriMesh))");

    const SharedShape flagged =
        SharedShape::trimesh_with_flags(square_vertices(), {{0, 1, 2}, {0, 2, 3}}, Flags::BUILD_TOPOLOGY);
    EXPECT_EQ(flagged->as_trimesh()->flags(), Flags::BUILD_TOPOLOGY);
    EXPECT_NE(flagged->as_trimesh()->topology(), nullptr);

    // A mutable handle that is shared copies the mesh, topology included.
    SharedShape copy = flagged;
    // `copy` shares its mesh with `flagged`, so `make_mut` hands back a separate mesh before
    // allowing changes.
    TriMesh* own = copy.make_mut().as_trimesh_mut();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, flagged->as_trimesh());
    EXPECT_EQ(*own->topology(), *flagged->as_trimesh()->topology());
    own->reverse();
    // Reversing the copy leaves the shared original's first triangle as it was.
    EXPECT_EQ(flagged->as_trimesh()->indices()[0], (TriangleIndices{0, 1, 2}));
}

TEST(TriMesh, MovingAndScalingKeepTheTreeOnTheTriangles) {
    TriMesh mesh = square_mesh(Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS);
    const TriMeshTopology topo = *mesh.topology();
    // Rotating by π/2 and moving by (10, 0) sends vertex 1, (1, −1), to (11, 1), and the square to
    // [9, 11] × [−1, 1].
    mesh.transform_vertices(Iso2::new_(Vec2{10.0f, 0.0f}, FRAC_PI_2));
    expect_vec_near(mesh.vertices()[1], {11.0f, 1.0f});
    expect_vec_near(mesh.local_aabb().mins, {9.0f, -1.0f});
    expect_tree_matches_triangles(mesh);
    // Moving vertices leaves the topology untouched, since it holds only indices.
    EXPECT_EQ(*mesh.topology(), topo);

    // Scaling by (2, −3) sends (11, 1) to (22, −3) and the box to [18, 22] × [−3, 3]. The flags
    // and the components carry over.
    const TriMesh scaled = std::move(mesh).scaled({2.0f, -3.0f});
    expect_vec_near(scaled.vertices()[1], {22.0f, -3.0f});
    expect_vec_near(scaled.local_aabb().mins, {18.0f, -3.0f});
    expect_vec_near(scaled.local_aabb().maxs, {22.0f, 3.0f});
    expect_tree_matches_triangles(scaled);
    EXPECT_EQ(scaled.flags(), Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS);
    EXPECT_NE(scaled.connected_components(), nullptr);

    std::unique_ptr<Shape> dyn = square_mesh().scale_dyn({0.5f, 2.0f}, 0);
    ASSERT_NE(dyn, nullptr);
    ASSERT_NE(dyn->as_trimesh(), nullptr);
    // Scaling the square by (0.5, 2) gives the box [−0.5, 0.5] × [−2, 2].
    EXPECT_EQ(dyn->compute_local_aabb(), (Aabb{{-0.5f, -2.0f}, {0.5f, 2.0f}}));
    std::unique_ptr<Shape> clone = scaled.clone_dyn();
    EXPECT_EQ(clone->as_trimesh()->vertices(), scaled.vertices());
    EXPECT_EQ(*clone->as_trimesh()->topology(), *scaled.topology());
}

// ---------------------------------------------------------------------------------------------
// Flags

TEST(TriMeshFlags, NamesTextAndRadixForms) {
    // Flags are bits. Below, 0x7F prints six names plus a leftover 0x8, the one bit in that range
    // with no name.
    EXPECT_EQ(Flags::BUILD_TOPOLOGY.bits(), 0x01);
    EXPECT_EQ(Flags::PRUNE_DUPLICATES.bits(), 0x40);
    EXPECT_EQ((Flags::MERGE_VERTICES | Flags::BUILD_TOPOLOGY).to_string(), "BUILD_TOPOLOGY | MERGE_VERTICES");
    EXPECT_EQ(Flags::from_bits_retain(0x7F).to_string(),
              "BUILD_TOPOLOGY | FIND_COMPONENTS | PRUNE_BAD_TOPOLOGY | MERGE_VERTICES | PRUNE_DEGENERATE | "
              "PRUNE_DUPLICATES | 0x8");
    EXPECT_EQ(debug_text(Flags::empty()), "0x0");
    // Parsing accepts names and hex values joined by |. With 0x28 − 0x8 = 0x20, PRUNE_DEGENERATE
    // is the bit 0x20.
    EXPECT_EQ(Flags::from_str("PRUNE_DEGENERATE|0x8").value().bits(), 0x28);
    const Flags f = Flags::from_bits_retain(0xA5);
    // 0xA5 = 165 = 2·64 + 4·8 + 5, hence octal 245. Passing `true` asks for upper-case hex digits.
    EXPECT_EQ(f.format(Radix::Octal), "245");
    EXPECT_EQ(f.format(Radix::Hex), "a5");
    EXPECT_EQ(f.format(Radix::Hex, true), "A5");
    EXPECT_EQ(f.format(Radix::Binary), "10100101");
}

TEST(TriMeshFlags, MergingDuplicateVertices) {
    // Vertices 1 and 4, and 2 and 3, share positions.
    const std::vector<Vec2> v = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    TriMesh mesh = TriMesh::new_(v, {{0, 1, 2}, {3, 4, 5}});
    const auto nodes_before = mesh.qbvh().nodes();
    // The merge reads the triangles' indices in order and numbers each new position as it first
    // meets it, sending later equal positions to the earlier number. So {3, 4, 5} becomes {2, 1,
    // 3}, with (1, 1) taking the next free index, 3. No error is returned.
    EXPECT_FALSE(mesh.set_flags(Flags::MERGE_VERTICES).has_value());
    EXPECT_EQ(mesh.vertices(), (std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(mesh.indices(), (std::vector<TriangleIndices>{{0, 1, 2}, {2, 1, 3}}));
    // Same number of triangles with the same boxes: the tree was kept.
    EXPECT_EQ(mesh.qbvh().nodes().size(), nodes_before.size());
    expect_tree_matches_triangles(mesh);

    // An unused vertex is dropped by every merging flag and kept without one.
    const std::vector<Vec2> spare = {{0, 0}, {9, 9}, {1, 0}, {0, 1}};
    // Without flags, vertex 1 at (9, 9) stays even though no triangle uses it.
    EXPECT_EQ(TriMesh::new_(spare, {{0, 2, 3}}).vertices().size(), 4u);
    for (Flags f : {Flags::MERGE_VERTICES, Flags::PRUNE_DEGENERATE, Flags::PRUNE_DUPLICATES}) {
        const TriMesh m = TriMesh::with_flags(spare, {{0, 2, 3}}, f);
        // The triangle's indices 0, 2, 3 are renumbered in order of use to 0, 1, 2.
        EXPECT_EQ(m.vertices(), (std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}})) << f;
        EXPECT_EQ(m.indices(), (std::vector<TriangleIndices>{{0, 1, 2}})) << f;
    }
}

TEST(TriMeshFlags, MergeKeyComparesBitPatterns) {
    // +0 and −0 are different positions for the merge; a NaN position matches nothing.
    const std::vector<Vec2> v = {{0.0f, 1.0f}, {-0.0f, 1.0f}, {1, 0}, {NaN, 2}, {NaN, 2}, {0.0f, 1.0f}};
    // Traced through the merge: triangle {0, 2, 1} meets (0, 1), (1, 0) and (−0, 1) first and
    // numbers them 0, 1, 2. The two NaN corners stay apart as 3 and 4. Vertex 5 matches vertex 0
    // bit for bit and becomes 0, so the last triangle reads {0, 1, 0}, which merging alone does
    // not remove.
    const TriMesh mesh = TriMesh::with_flags(v, {{0, 2, 1}, {3, 4, 2}, {5, 2, 0}}, Flags::MERGE_VERTICES);
    ASSERT_EQ(mesh.vertices().size(), 5u);
    EXPECT_FALSE(std::signbit(mesh.vertices()[0].x));
    EXPECT_TRUE(std::signbit(mesh.vertices()[2].x));
    EXPECT_TRUE(std::isnan(mesh.vertices()[3].x));
    EXPECT_TRUE(std::isnan(mesh.vertices()[4].x));
    EXPECT_EQ(mesh.indices(), (std::vector<TriangleIndices>{{0, 1, 2}, {3, 4, 1}, {0, 1, 0}}));

    const HashablePartialEq plus{{0.0f, 1.0f}}, minus{{-0.0f, 1.0f}};
    EXPECT_TRUE((plus == HashablePartialEq{{0.0f, 1.0f}}));
    EXPECT_FALSE(plus == minus);
}

TEST(TriMeshFlags, PruningDegenerateAndDuplicateTriangles) {
    // Triangle 1 repeats triangle 0 backwards; triangle 2 is degenerate by index; triangle 3 by
    // position (its corners 4 and 5 coincide); triangle 4 repeats triangle 2.
    const std::vector<Vec2> v = {{0, 0}, {1, 0}, {0, 1}, {2, 2}, {3, 3}, {3, 3}};
    const std::vector<TriangleIndices> t = {{0, 1, 2}, {2, 1, 0}, {1, 1, 3}, {3, 4, 5}, {3, 1, 1}};
    struct Case {
        Flags flags;
        std::vector<TriangleIndices> kept;
    };
    for (const Case& c : {
             // Every case merges vertices 4 and 5 at (3, 3), so triangle 3 reads {3, 4, 4} and
             // five vertices remain. Duplicate pruning ignores corner order: {2, 1, 0} goes as a
             // copy of {0, 1, 2}, and {3, 1, 1} as a copy of {1, 1, 3}. Degenerate pruning removes
             // {1, 1, 3}, {3, 4, 4} and {3, 1, 1}.
             Case{Flags::PRUNE_DUPLICATES, {{0, 1, 2}, {1, 1, 3}, {3, 4, 4}}},
             Case{Flags::PRUNE_DEGENERATE, {{0, 1, 2}, {2, 1, 0}}},
             Case{Flags::PRUNE_DEGENERATE | Flags::PRUNE_DUPLICATES, {{0, 1, 2}}},
             Case{Flags::MERGE_VERTICES, {{0, 1, 2}, {2, 1, 0}, {1, 1, 3}, {3, 4, 4}, {3, 1, 1}}},
         }) {
        const TriMesh mesh = TriMesh::with_flags(v, t, c.flags);
        EXPECT_EQ(mesh.indices(), c.kept) << c.flags;
        // Vertices referenced only by removed triangles stay.
        EXPECT_EQ(mesh.vertices().size(), 5u) << c.flags;
        expect_tree_matches_triangles(mesh);
    }

    // Adding a pruning flag later runs the merge pass again; the same flags again change nothing.
    TriMesh mesh = TriMesh::with_flags(v, t, Flags::MERGE_VERTICES);
    EXPECT_EQ(mesh.num_triangles(), 5u);
    // Adding PRUNE_DEGENERATE removes the three degenerate triangles, leaving 2.
    mesh.set_flags(Flags::MERGE_VERTICES | Flags::PRUNE_DEGENERATE);
    EXPECT_EQ(mesh.num_triangles(), 2u);
    expect_tree_matches_triangles(mesh);
    const std::vector<TriangleIndices> before = mesh.indices();
    // Running the same flags again finds nothing more to remove.
    mesh.set_flags(Flags::MERGE_VERTICES | Flags::PRUNE_DEGENERATE);
    EXPECT_EQ(mesh.indices(), before);

    // Every triangle pruned: no leaf, invalid box, and no failure.
    const TriMesh none = TriMesh::with_flags({{0, 0}, {1, 0}}, {{0, 0, 1}}, Flags::PRUNE_DEGENERATE);
    EXPECT_EQ(none.num_triangles(), 0u);
    EXPECT_EQ(none.local_aabb(), Aabb::new_invalid());
    std::vector<std::uint32_t> ids;
    none.qbvh().intersect_aabb(Aabb{Vec2::repeat(-1e30f), Vec2::repeat(1e30f)}, ids);
    EXPECT_TRUE(ids.empty());
    // Queries find nothing: no hit, no containment, and no point lies near the mesh.
    EXPECT_FALSE(none.cast_local_ray({{-1, 0}, {1, 0}}, INF, true).has_value());
    EXPECT_FALSE(none.contains_local_point({0.5f, 0}));
    EXPECT_FALSE(none.project_local_point_with_max_dist({0.5f, 0}, true, INF).has_value());
    // With no triangle, the distance is infinite rather than an error.
    EXPECT_EQ(none.distance_to_local_point({0.5f, 0}, true), INF);
}

TEST(TriMeshFlags, AppendJoinsAndReappliesTheFlags) {
    TriMesh mesh = square_mesh(Flags::PRUNE_DUPLICATES | Flags::FIND_COMPONENTS);
    const TriMesh copy = mesh;
    // Append reapplies PRUNE_DUPLICATES. The copied vertices merge into the originals and the
    // copied triangles are dropped, so the mesh is unchanged and stays one component.
    mesh.append(copy);
    EXPECT_EQ(mesh.vertices(), square_vertices());
    EXPECT_EQ(mesh.indices(), copy.indices());
    EXPECT_EQ(mesh.connected_components()->face_component, (std::vector<std::uint32_t>{0, 0}));

    // Appending a mesh to itself, without merging: vertex indices are shifted.
    TriMesh plain = square_mesh();
    // Without merging, the appended vertices follow the originals, so the copy of [0, 2, 3]
    // becomes [4, 6, 7]. The counts show that the argument's four vertices and two triangles are
    // read once, as they were before the call.
    plain.append(plain);
    EXPECT_EQ(plain.vertices().size(), 8u);
    EXPECT_EQ(plain.indices()[3], (TriangleIndices{4, 6, 7}));
    expect_tree_matches_triangles(plain);
}

// ---------------------------------------------------------------------------------------------
// Orientation and topology

TEST(TriMeshTopology, TwoTrianglesSharingAnEdge) {
    const TriMesh mesh = TriMesh::with_flags({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {5, 5}}, {{0, 1, 2}, {2, 1, 3}},
                                             Flags::BUILD_TOPOLOGY);
    const TriMeshTopology* topo = mesh.topology();
    ASSERT_NE(topo, nullptr);
    // Each entry reads {next, twin, vertex, face}, the layout that `check_topology` checks. Only
    // half-edges 1 (1→2 in face 0) and 3 (2→1 in face 1) are twins, and the other four are border
    // edges.
    const std::vector<TopoDirectedEdge> want = {
        {1, INVALID_U32, 0, 0}, {2, 3, 1, 0}, {0, INVALID_U32, 2, 0},
        {4, 1, 2, 1},           {5, INVALID_U32, 1, 1}, {3, INVALID_U32, 3, 1},
    };
    EXPECT_EQ(topo->half_edges, want);
    // Each vertex records the last listed half-edge that starts at it: vertex 1 starts half-edges
    // 1 and 4 and keeps 4. The unused vertex 4 gets INVALID_U32. Each face records its first
    // half-edge, 3 × face.
    EXPECT_EQ(topo->vertices, (std::vector<TopoVertex>{{0}, {4}, {3}, {5}, {INVALID_U32}}));
    EXPECT_EQ(topo->faces, (std::vector<TopoFace>{{0}, {3}}));
}

TEST(TriMeshTopology, ClosedStripHasTwinsEverywhereButOnItsTwoBorders) {
    // A ring of four quads around a square hole, two triangles each, closing on itself.
    std::vector<Vec2> v = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<TriangleIndices> t;
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Quad k joins the outer side o0→o1 to the inner side i0→i1 and is split along o0–i1.
        const std::uint32_t o0 = k, o1 = (k + 1) % 4, i0 = 4 + k, i1 = 4 + (k + 1) % 4;
        t.push_back({o0, o1, i1});
        t.push_back({o0, i1, i0});
    }
    TriMesh mesh = TriMesh::with_flags(v, t, Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS);
    // 8 triangles give 24 half-edges. The 4 outer sides and 4 inner sides have no twin.
    EXPECT_EQ(check_topology(mesh), 8u);
    EXPECT_EQ(mesh.connected_components()->num_components(), 1u);
    // Every outer and inner side is a border edge.
    for (const TopoDirectedEdge& he : mesh.topology()->half_edges) {
        const std::uint32_t to = mesh.topology()->half_edges[he.next].vertex;
        const bool outer = he.vertex < 4 && to < 4;
        const bool inner = he.vertex >= 4 && to >= 4;
        EXPECT_EQ(he.twin == INVALID_U32, outer || inner) << he.vertex << "->" << to;
    }

    // Reversing flips every half-edge and rebuilds the topology.
    mesh.reverse();
    // Here reversal turns {0, 1, 5} into {1, 0, 5}, so half-edge 0 now starts at vertex 1.
    EXPECT_EQ(mesh.indices()[0], (TriangleIndices{1, 0, 5}));
    EXPECT_EQ(check_topology(mesh), 8u);
    EXPECT_EQ(mesh.topology()->half_edges[0].vertex, 1u);
    EXPECT_EQ(mesh.connected_components()->num_components(), 1u);

    // Without the flag no topology is built by reversing.
    TriMesh plain = TriMesh::new_(v, t);
    plain.reverse();
    EXPECT_EQ(plain.topology(), nullptr);
}

TEST(TriMeshTopology, NonManifoldEdgeFailsOrIsPruned) {
    // Three triangles on the edge 0–1: the third runs it in the same direction as the first.
    const std::vector<Vec2> v = {{0, 0}, {1, 0}, {0.5f, 1}, {0.5f, -1}, {0.5f, 2}};
    const std::vector<TriangleIndices> t = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};

    TriMesh mesh = TriMesh::new_(v, t);
    // Triangles 0 and 2 both run the edge 0→1, so the build reports a conflict naming them and
    // leaves no topology. The flag stays set and no triangle is removed.
    std::optional<TopologyError> err = mesh.set_flags(Flags::BUILD_TOPOLOGY);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, TopologyError::orientation_conflict(0, 2, {0, 1}));
    EXPECT_EQ(debug_text(*err), "the triangles 0 and 2 sharing the edge (0, 1) have opposite orientations.");
    EXPECT_EQ(mesh.topology(), nullptr);
    EXPECT_EQ(mesh.flags(), Flags::BUILD_TOPOLOGY);
    EXPECT_EQ(mesh.num_triangles(), 3u);
    // The constructor drops the same error.
    EXPECT_EQ(TriMesh::with_flags(v, t, Flags::BUILD_TOPOLOGY).topology(), nullptr);

    // With pruning the offending triangle goes and the build succeeds.
    for (Flags f : {Flags::PRUNE_BAD_TOPOLOGY, Flags::PRUNE_BAD_TOPOLOGY | Flags::BUILD_TOPOLOGY}) {
        TriMesh pruned = TriMesh::with_flags(v, t, f);
        // Triangle 2, the later of the conflicting pair, is dropped.
        EXPECT_EQ(pruned.indices(), (std::vector<TriangleIndices>{{0, 1, 2}, {1, 0, 3}})) << f;
        // Two triangles give six half-edges with one twin pair, so four are border edges.
        // Half-edge 0 (0→1 in face 0) pairs with half-edge 3 (1→0 in face 1).
        EXPECT_EQ(check_topology(pruned), 4u);
        EXPECT_EQ(pruned.topology()->half_edges[0].twin, 3u);
        expect_tree_matches_triangles(pruned);
    }
    // Pruning later, on a mesh whose first build failed.
    EXPECT_FALSE(mesh.set_flags(Flags::BUILD_TOPOLOGY | Flags::PRUNE_BAD_TOPOLOGY).has_value());
    EXPECT_EQ(mesh.num_triangles(), 2u);
    expect_tree_matches_triangles(mesh);
}

TEST(TriMeshTopology, RepeatedVertexAndExplicitRebuilds) {
    TriMesh mesh = TriMesh::new_({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
                                 {{4, 4, 7}, {0, 1, 2}, {1, 2, 3}, {3, 4, 5}});
    // Triangle 0 repeats vertex 4. With `false`, the build reports this without removing anything.
    std::optional<TopologyError> err = mesh.compute_topology(false);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, TopologyError::repeated_vertex(0));
    EXPECT_EQ(debug_text(*err), "the triangle 0 has at least two identical vertices.");
    EXPECT_EQ(mesh.topology(), nullptr);

    mesh.compute_connected_components();
    // Removal keeps the tree and the components on the remaining triangles.
    EXPECT_FALSE(mesh.compute_topology(true).has_value());
    EXPECT_EQ(mesh.indices(), (std::vector<TriangleIndices>{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(check_topology(mesh), 6u);
    EXPECT_EQ(mesh.connected_components()->face_component, (std::vector<std::uint32_t>{0, 1}));
    expect_tree_matches_triangles(mesh);

    // A later build error leaves the previous topology in place.
    const TriMeshTopology kept = *mesh.topology();
    TriMesh conflict = TriMesh::new_(mesh.vertices(), {{0, 1, 2}, {0, 1, 3}});
    // {0, 1, 2} and {0, 1, 3} both run the edge 0→1, so that build fails. The mesh's own rebuild
    // must then succeed and give back the topology it had.
    EXPECT_TRUE(conflict.compute_topology(false).has_value());
    EXPECT_FALSE(mesh.compute_topology(false).has_value());
    EXPECT_EQ(*mesh.topology(), kept);
}

TEST(TriMeshFlags, StaleTopologyAndComponentsAreRebuiltAfterMerging) {
    // Two squares, the left one drawn with separate vertices at shared positions and with its
    // first triangle repeated: unmerged it is three components and the topology fails; after
    // merging, the left square's two triangles link and the repeated triangle goes.
    const std::vector<Vec2> v = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}, {5, 5}, {6, 5}, {6, 6}, {5, 6}};
    const std::vector<TriangleIndices> t = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {6, 8, 9}, {0, 1, 2}};
    // Unmerged, triangle 4 repeats triangle 0's edges in the same direction, so the build fails.
    // Triangle 1 uses the separate indices 3, 4 and 5, so it forms its own component.
    TriMesh mesh = TriMesh::with_flags(v, t, Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS);
    EXPECT_EQ(mesh.topology(), nullptr);
    EXPECT_EQ(mesh.connected_components()->face_component, (std::vector<std::uint32_t>{0, 1, 2, 2, 0}));

    const Flags all = Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS | Flags::PRUNE_DUPLICATES;
    // PRUNE_DUPLICATES merges vertices 3 and 4 into 0 and 2, taking 10 vertices to 8, and drops
    // the repeat of triangle 0, leaving 4. Topology and components are rebuilt on the new indices.
    // Each square has one shared diagonal, giving 2 × (6 − 2) = 8 border half-edges.
    EXPECT_FALSE(mesh.set_flags(all).has_value());
    EXPECT_EQ(mesh.num_triangles(), 4u);
    EXPECT_EQ(mesh.vertices().size(), 8u);
    EXPECT_EQ(check_topology(mesh), 8u);
    const TriMeshConnectedComponents* cc = mesh.connected_components();
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->face_component, (std::vector<std::uint32_t>{0, 0, 1, 1}));
    auto parts = mesh.connected_component_meshes(Flags::empty());
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 2u);
    // The first component is the left square, with its vertices renumbered in the order its
    // triangles use them.
    EXPECT_EQ((*parts)[0].vertices(), (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));

    // A merge that makes the kept topology impossible drops it instead of keeping stale ids.
    TriMesh folded = TriMesh::with_flags({{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {0, -1}}, {{0, 1, 2}, {3, 0, 4}},
                                         Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS);
    ASSERT_NE(folded.topology(), nullptr);
    std::optional<TopologyError> err =
        folded.set_flags(Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS | Flags::MERGE_VERTICES);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, TopologyError::orientation_conflict(0, 1, {2, 0}));
    EXPECT_EQ(folded.topology(), nullptr);
    // Components are still recomputed: the two triangles now share vertices, so both are component
    // 0.
    EXPECT_EQ(folded.connected_components()->face_component, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(folded.connected_component_meshes(Flags::empty())->size(), 1u);
}

TEST(TriMeshFlags, ClearingAndSettingFlagsDropsAndRecomputes) {
    TriMesh mesh = square_mesh(Flags::BUILD_TOPOLOGY | Flags::FIND_COMPONENTS);
    ASSERT_NE(mesh.topology(), nullptr);
    // Each `set_flags` call replaces the whole set. Clearing BUILD_TOPOLOGY drops the topology,
    // and clearing FIND_COMPONENTS drops the components.
    mesh.set_flags(Flags::FIND_COMPONENTS);
    EXPECT_EQ(mesh.topology(), nullptr);
    EXPECT_NE(mesh.connected_components(), nullptr);
    mesh.set_flags(Flags::BUILD_TOPOLOGY);
    EXPECT_NE(mesh.topology(), nullptr);
    EXPECT_EQ(mesh.connected_components(), nullptr);
    // With no components computed, splitting into component meshes gives none.
    EXPECT_FALSE(mesh.connected_component_meshes(Flags::empty()).has_value());
    // Unnamed bits are stored and do nothing.
    mesh.set_flags(Flags::from_bits_retain(0x8009));
    EXPECT_EQ(mesh.flags().bits(), 0x8009);
    EXPECT_NE(mesh.topology(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Connected components

TEST(TriMeshConnectedComponents, TwoSeparateSquares) {
    std::vector<Vec2> v = square_vertices();
    for (Vec2 p : square_vertices({5.0f, 0.0f})) v.push_back(p);
    // Interleaved so that component numbers follow the first triangle of each.
    const TriMesh mesh = TriMesh::with_flags(v, {{4, 5, 6}, {0, 1, 2}, {4, 6, 7}, {0, 2, 3}}, Flags::FIND_COMPONENTS);
    const TriMeshConnectedComponents* cc = mesh.connected_components();
    ASSERT_NE(cc, nullptr);
    // Component ids follow the first triangle met. Triangle 0 lies in the right square, so that
    // square is component 0.
    EXPECT_EQ(cc->face_component, (std::vector<std::uint32_t>{0, 1, 0, 1}));
    // `faces_by_component` lists triangles grouped by component, and `component_ranges` bounds
    // each group: component k holds entries [ranges[k], ranges[k + 1]). Here that is triangles 0
    // and 2, then 1 and 3.
    EXPECT_EQ(cc->faces_by_component, (std::vector<std::uint32_t>{0, 2, 1, 3}));
    EXPECT_EQ(cc->component_ranges, (std::vector<std::size_t>{0, 2, 4}));

    // Each buffer holds only its component's vertices, renumbered from 0 in order of use: the
    // right square's {4, 5, 6} becomes {0, 1, 2}.
    const auto buffers = cc->to_mesh_buffers(mesh);
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].first, square_vertices({5.0f, 0.0f}));
    EXPECT_EQ(buffers[0].second, (std::vector<TriangleIndices>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(buffers[1].first, square_vertices());

    // Each component mesh is built with the flags passed here, not the source mesh's flags.
    auto meshes = mesh.connected_component_meshes(Flags::BUILD_TOPOLOGY);
    ASSERT_TRUE(meshes.has_value());
    ASSERT_EQ(meshes->size(), 2u);
    EXPECT_EQ((*meshes)[1].local_aabb(), (Aabb{{-1, -1}, {1, 1}}));
    EXPECT_NE((*meshes)[1].topology(), nullptr);
    EXPECT_EQ((*meshes)[0].flags(), Flags::BUILD_TOPOLOGY);
}

TEST(TriMeshConnectedComponents, SharedIndicesLinkAndEqualPositionsDoNot) {
    // The first and third triangle share vertex 0; the second is apart.
    const std::vector<Vec2> v = {{0, 0}, {1, 0}, {0, 1}, {5, 0}, {6, 0}, {5, 1}, {-1, 0}, {0, -1}, {1, 0}};
    // Triangles 0 and 2 share vertex index 0, so they are linked. Triangle 1 uses only indices 3,
    // 4 and 5.
    TriMesh mesh = TriMesh::with_flags(v, {{0, 1, 2}, {3, 4, 5}, {0, 6, 7}}, Flags::FIND_COMPONENTS);
    EXPECT_EQ(mesh.connected_components()->face_component, (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(mesh.connected_components()->faces_by_component, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(mesh.connected_components()->component_ranges, (std::vector<std::size_t>{0, 2, 3}));

    // Touching at (1, 0) through different indices: two components, one after merging.
    TriMesh touching = TriMesh::with_flags(v, {{0, 1, 2}, {8, 4, 5}}, Flags::FIND_COMPONENTS);
    EXPECT_EQ(touching.connected_components()->num_components(), 2u);
    touching.set_flags(Flags::FIND_COMPONENTS | Flags::MERGE_VERTICES);
    EXPECT_EQ(touching.connected_components()->num_components(), 1u);

    // A renumbered component keeps corner order.
    const TriMesh far = TriMesh::with_flags({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}},
                                            {{5, 6, 7}, {7, 6, 8}}, Flags::FIND_COMPONENTS);
    const auto buffers = far.connected_components()->to_mesh_buffers(far);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].first, (std::vector<Vec2>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(buffers[0].second, (std::vector<TriangleIndices>{{0, 1, 2}, {2, 1, 3}}));

    // Components of another mesh with more triangles name ids it lacks.
    const TriMesh one = TriMesh::new_(v, {{0, 1, 2}});
    // `mesh` has three triangles and `one` has one, so the triangle ids in mesh's components index
    // past the end.
    EXPECT_DEATH(mesh.connected_components()->to_mesh_buffers(one), "index out of bounds");
}

// ---------------------------------------------------------------------------------------------
// Pseudo-normals

TEST(TrianglePseudoNormals, BendNormalsIntoTheCone) {
    const Vec2 up{0, 1};
    // Degenerate cone: every normal becomes the face normal.
    const TrianglePseudoNormals flat(up, {up, up, up});
    for (Vec2 n : {Vec2{1, 0}, Vec2{0.6f, 0.8f}, Vec2{0, -1}, Vec2{-0.6f, -0.8f}}) {
        Vec2 m = n;
        // Each normal is replaced by `up`. In these cases the result is true exactly when the
        // input's y, its part along `up`, is not negative.
        EXPECT_EQ(flat.project_local_normal_mut(m), n.y >= 0.0f) << n;
        EXPECT_EQ(m, up);
    }

    // Edge pseudo-normals at 30° on either side: normals within 60° stay, others are clamped to
    // the 60° border on the side of the most aligned edge.
    const Real s = 0.5f, c = std::sqrt(3.0f) / 2.0f;
    // The face normal is up, with edge pseudo-normals (s, c) and (−s, c) at 30° on either side.
    const TrianglePseudoNormals cone(up, {Vec2{s, c}, Vec2{-s, c}, Vec2{-s, c}});
    Vec2 inside{0.7071068f, 0.7071068f};
    // (0.707, 0.707) is 45° from up, within the 60° bound, so it is left as it was.
    EXPECT_TRUE(cone.project_local_normal_mut(inside));
    EXPECT_EQ(inside, (Vec2{0.7071068f, 0.7071068f}));
    Vec2 right{1, 0};
    // (1, 0), at 90°, is pulled back to the border (c, s), 60° from up, and the call still returns
    // true.
    EXPECT_TRUE(cone.project_local_normal_mut(right));
    expect_vec_near(right, {c, s});
    Vec2 below_left{-0.8f, -0.6f};
    // (−0.8, −0.6) points away from up. It is clamped to (−c, s) and the call returns false.
    EXPECT_FALSE(cone.project_local_normal_mut(below_left));
    expect_vec_near(below_left, {-c, s});

    // Side forms keep the other normal opposite once in the same frame.
    const Iso2 pos12 = Iso2::new_(Vec2{3, 0}, 0.5f);
    Vec2 n1{1, 0}, n2{0, 0};
    // n2 starts as zero, so the call must write it. Afterwards, turned by pos12, it is the
    // negative of n1 as the call left it.
    EXPECT_TRUE(cone.project_normals_side1(pos12, n1, n2));
    expect_vec_near(pos12.transform_vector(n2), -n1);
    Vec2 m1{0, 0}, m2{1, 0};
    EXPECT_TRUE(cone.project_normals_side2(pos12, m1, m2));
    expect_vec_near(m1, -pos12.transform_vector(m2));
}

// ---------------------------------------------------------------------------------------------
// Ray casts and point queries

TEST(TriMesh, RayCastsReportTheTriangleAndItsBackFaces) {
    const TriMesh mesh = square_mesh();
    // From the left onto edge 3→0 of triangle 1 ([0, 2, 3]'s third edge).
    auto hit = mesh.cast_local_ray_and_get_normal({{-3, 0.5f}, {1, 0}}, 10.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->time_of_impact, 2.0f);
    expect_vec_near(hit->normal, {-1, 0});
    EXPECT_EQ(hit->feature, FeatureId::face(1));
    EXPECT_EQ(mesh.cast_local_ray({{-3, 0.5f}, {1, 0}}, 10.0f, true), 2.0f);
    // A maximum time of 1.9 stops short of the hit at 2.
    EXPECT_FALSE(mesh.cast_local_ray({{-3, 0.5f}, {1, 0}}, 1.9f, true).has_value());
    // At y = 3 the ray passes above the square.
    EXPECT_FALSE(mesh.intersects_local_ray({{-3, 3}, {1, 0}}, 10.0f));

    // Solid: a ray starting inside hits at once.
    auto inside = mesh.cast_local_ray_and_get_normal({{0.5f, -0.5f}, {1, 0}}, 10.0f, true);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->time_of_impact, 0.0f);
    EXPECT_EQ(inside->feature, FeatureId::face(0));

    // Hollow: the hit where the ray leaves through the back of an edge; feature index + n.
    auto out = mesh.cast_local_ray_and_get_normal({{0.9f, -0.5f}, {0, -1}}, 10.0f, false);
    ASSERT_TRUE(out.has_value());
    // From (0.9, −0.5) heading down, the bottom side y = −1 is 0.5 away. With two triangles,
    // triangle 0's back face is feature 0 + 2.
    EXPECT_FLOAT_EQ(out->time_of_impact, 0.5f);
    EXPECT_EQ(out->feature, FeatureId::face(2));

    // World frame.
    const Iso2 pose = Iso2::new_(Vec2{10, 0}, FRAC_PI_2);
    // In the mesh frame the ray starts at (−5, 0) heading (1, 0) and hits x = −1 at t = 4. The
    // local normal (−1, 0) turns to (0, −1) in the world.
    auto world = mesh.cast_ray_and_get_normal(pose, {{10, -5}, {0, 1}}, 10.0f, true);
    ASSERT_TRUE(world.has_value());
    EXPECT_FLOAT_EQ(world->time_of_impact, 4.0f);
    expect_vec_near(world->normal, {0, -1});
}

TEST(TriMesh, PointProjectionsPickTheNearestTriangle) {
    const TriMesh mesh = square_mesh();
    // (3, 0.5) projects onto triangle 0's side x = 1. The location pairs the triangle index with
    // the place on that triangle.
    auto [proj, loc] = mesh.project_local_point_and_get_location({3, 0.5f}, true);
    EXPECT_FALSE(proj.is_inside);
    expect_vec_near(proj.point, {1, 0.5f});
    EXPECT_EQ(loc.first, 0u);
    EXPECT_EQ(loc.second.kind, TrianglePointLocation::Kind::OnEdge);

    const PointProjection solid = mesh.project_local_point({0.5f, -0.25f}, true);
    EXPECT_TRUE(solid.is_inside);
    EXPECT_EQ(solid.point, (Vec2{0.5f, -0.25f}));
    EXPECT_TRUE(mesh.contains_local_point({0.5f, -0.25f}));
    // The corner (−1, 1) counts as contained.
    EXPECT_TRUE(mesh.contains_local_point({-1, 1}));
    EXPECT_FALSE(mesh.contains_local_point({1.5f, 0}));

    // The feature form projects on the boundary of the triangle holding the point.
    auto [fproj, feature] = mesh.project_local_point_and_get_feature({0.5f, -0.75f});
    EXPECT_TRUE(fproj.is_inside);
    expect_vec_near(fproj.point, {0.5f, -1});
    EXPECT_EQ(feature, FeatureId::face(0));
    EXPECT_FLOAT_EQ(mesh.distance_to_local_point({3, 0}, true), 2.0f);
    // Cast solid, an inside point is at distance 0.
    EXPECT_EQ(mesh.distance_to_local_point({0.5f, -0.75f}, true), 0.0f);
}

TEST(TriMesh, ProjectionWithMaximumDistanceAcceptsTheBoundAndInfinity) {
    const TriMesh mesh = square_mesh();
    const Vec2 p{3, 0.5f};  // exactly 2 from the square
    struct Case {
        Real max;
        bool found;
    };
    // A projection exactly at the maximum is accepted, as for every shape.
    for (const Case& c : {Case{INF, true}, Case{REAL_MAX, true}, Case{2.001f, true}, Case{2.0f, true},
                          Case{1.999f, false}, Case{0.0f, false}, Case{-1.0f, false}, Case{NaN, false}}) {
        auto proj = mesh.project_local_point_with_max_dist(p, true, c.max);
        ASSERT_EQ(proj.has_value(), c.found) << c.max;
        auto located = mesh.project_local_point_and_get_location_with_max_dist(p, false, c.max);
        ASSERT_EQ(located.has_value(), c.found) << c.max;
        if (!c.found) continue;
        EXPECT_EQ(proj->point, (Vec2{1, 0.5f}));
        EXPECT_EQ(located->second.first, 0u);
    }
    // A point on the mesh is within a maximum of 0.
    EXPECT_TRUE(mesh.project_local_point_with_max_dist({0.25f, 0.5f}, true, 0.0f).has_value());
    // (1, 0) lies on the side x = 1, so even hollow its distance is 0, and a bound of 0 admits it.
    EXPECT_TRUE(mesh.project_local_point_with_max_dist({1, 0}, false, 0.0f).has_value());
    EXPECT_TRUE(mesh.project_local_point_with_max_dist({1, 0}, false, 1e-6f).has_value());
    // World frame, infinite bound.
    const Iso2 pose = Iso2::from_translation({-4.0f, 0.0f});
    // The pose moves the mesh by (−4, 0). The point (0, 0) is (4, 0) locally, projects to (1, 0),
    // and maps back to (−3, 0).
    auto world = mesh.project_point_with_max_dist(pose, {0, 0}, true, INF);
    ASSERT_TRUE(world.has_value());
    EXPECT_EQ(world->point, (Vec2{-3, 0}));
}
