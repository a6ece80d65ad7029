#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/shape/trimesh_topology.hpp"
#include "vistel2d/src/types/triangle_point_location.hpp"
#include "vistel2d/src/utils/flags.hpp"
#include "vistel2d/src/utils/hash.hpp"

namespace vistel2d {

// What a mesh cleans up when it is built or when its flags change. Unnamed bits are kept and do
// nothing.
struct TriMeshFlags : FlagSet<TriMeshFlags, std::uint16_t> {
    // Build the half-edge topology; it stays while the flag is set.
    static const TriMeshFlags BUILD_TOPOLOGY;
    // Compute the connected components; they stay while the flag is set.
    static const TriMeshFlags FIND_COMPONENTS;
    // Remove the triangles that would break the topology, then build it.
    static const TriMeshFlags PRUNE_BAD_TOPOLOGY;
    // Merge vertices with identical positions and drop unreferenced ones.
    static const TriMeshFlags MERGE_VERTICES;
    // Merge vertices, then remove triangles with two equal indices.
    static const TriMeshFlags PRUNE_DEGENERATE;
    // Merge vertices, then remove triangles using the same three indices as an earlier one.
    static const TriMeshFlags PRUNE_DUPLICATES;

    static constexpr std::array<NamedFlag<std::uint16_t>, 6> NAMED_FLAGS{{
        {"BUILD_TOPOLOGY", 0x01},
        {"FIND_COMPONENTS", 0x02},
        {"PRUNE_BAD_TOPOLOGY", 0x04},
        {"MERGE_VERTICES", 0x10},
        {"PRUNE_DEGENERATE", 0x20},
        {"PRUNE_DUPLICATES", 0x40},
    }};
};

inline constexpr TriMeshFlags TriMeshFlags::BUILD_TOPOLOGY = TriMeshFlags::from_bits_retain(0x01);
inline constexpr TriMeshFlags TriMeshFlags::FIND_COMPONENTS = TriMeshFlags::from_bits_retain(0x02);
inline constexpr TriMeshFlags TriMeshFlags::PRUNE_BAD_TOPOLOGY = TriMeshFlags::from_bits_retain(0x04);
inline constexpr TriMeshFlags TriMeshFlags::MERGE_VERTICES = TriMeshFlags::from_bits_retain(0x10);
inline constexpr TriMeshFlags TriMeshFlags::PRUNE_DEGENERATE = TriMeshFlags::from_bits_retain(0x20);
inline constexpr TriMeshFlags TriMeshFlags::PRUNE_DUPLICATES = TriMeshFlags::from_bits_retain(0x40);

// The normal cone of one triangle: its unit face normal and the unit pseudo-normals of its three
// edges. Normals are bent into the cone around the face normal.
struct TrianglePseudoNormals final : NormalConstraints {
    Vec2 face{};
    std::array<Vec2, 3> edges{};

    TrianglePseudoNormals() = default;
    TrianglePseudoNormals(Vec2 face_, std::array<Vec2, 3> edges_) : face(face_), edges(edges_) {}

    bool project_local_normal_mut(Vec2& normal) const override;
    // The other side's normal is set back to the opposite of the projected one.
    bool project_normals_side1(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const override;
    bool project_normals_side2(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const override;
};

// A vertex position as a hash-map key. Keys are equal when both coordinates have the same bits,
// so +0 and −0 differ; positions with a NaN coordinate are never looked up (see the merge pass).
struct HashablePartialEq {
    Vec2 value{};

    bool has_nan() const { return std::isnan(value.x) || std::isnan(value.y); }
    bool operator==(const HashablePartialEq& o) const {
        return std::bit_cast<std::uint32_t>(value.x) == std::bit_cast<std::uint32_t>(o.value.x) &&
               std::bit_cast<std::uint32_t>(value.y) == std::bit_cast<std::uint32_t>(o.value.y);
    }

    struct Hash {
        std::size_t operator()(const HashablePartialEq& k) const {
            return IntHasher{}(std::pair{std::bit_cast<std::uint32_t>(k.value.x), std::bit_cast<std::uint32_t>(k.value.y)});
        }
    };
};

// Triangles sharing one vertex list, with a four-way tree over the triangles' boxes. Part i of
// the composite shape is triangle i, corners in the order given (no orientation is imposed).
class TriMesh final : public Shape, public SimdCompositeShape {
public:
    using PartShape = Triangle;
    // Where a point projects: the triangle id and the place on that triangle.
    using Location = std::pair<std::uint32_t, TrianglePointLocation>;

    // `with_flags` with no flags.
    static TriMesh new_(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices);
    // Builds the mesh and applies the flags; a topology error is dropped. An empty triangle list
    // is fatal; every index must name a vertex.
    static TriMesh with_flags(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices, TriMeshFlags flags);
    // Triangulates a simple polygon given by its vertices in order; none when that fails.
    static std::optional<TriMesh> from_polygon(std::vector<Vec2> vertices);

    // Applies the flags that the stored ones lack, drops the topology or the components whose
    // flag is cleared, and stores the flags. The other steps run even when the topology fails.
    std::optional<TopologyError> set_flags(TriMeshFlags flags);
    // Moves every vertex by the pose.
    void transform_vertices(const Iso2& pose);
    // Every vertex scaled per axis; the tree is scaled along.
    TriMesh scaled(Vec2 scale) &&;
    // Appends the other mesh's vertices and triangles, then rebuilds the joined mesh with this
    // mesh's flags.
    void append(const TriMesh& other);
    // Flips the orientation of every triangle ([a, b, c] becomes [b, a, c]).
    void reverse();

    // Removes the triangles that would break the topology (when asked), then builds and stores
    // it. On an error the stored topology is left as it was.
    std::optional<TopologyError> compute_topology(bool delete_bad_triangles);
    // Removes, in order, every triangle with a repeated index or a directed edge used before.
    void delete_bad_topology_triangles();
    void compute_connected_components();
    // One mesh per connected component; none when the components were not computed.
    std::optional<std::vector<TriMesh>> connected_component_meshes(TriMeshFlags flags) const;

    const std::vector<Vec2>& vertices() const { return vertices_; }
    const std::vector<TriangleIndices>& indices() const { return indices_; }
    TriMeshFlags flags() const { return flags_; }
    const TriMeshTopology* topology() const { return topology_ ? &*topology_ : nullptr; }
    const TriMeshConnectedComponents* connected_components() const { return components_ ? &*components_ : nullptr; }
    const Qbvh<std::uint32_t>& qbvh() const override { return qbvh_; }
    const Aabb& local_aabb() const { return qbvh_.root_aabb(); }
    std::uint32_t num_triangles() const { return static_cast<std::uint32_t>(indices_.size()); }
    // Triangle i; an id or an index out of range is a fatal index error.
    Triangle triangle(std::uint32_t i) const;
    Aabb aabb(const Iso2& pose) const { return local_aabb().transform_by(pose); }

    // Composite-shape parts: triangle i, without pose or normal constraints.
    void map_part_at(std::uint32_t i, PartCallback callback) const override;
    template <class F>
    void map_typed_part_at(std::uint32_t i, F&& callback) const {
        const Triangle tri = triangle(i);
        callback(static_cast<const Iso2*>(nullptr), tri, static_cast<const NormalConstraints*>(nullptr));
    }

    // Ray casts and point queries ask the triangles met by a best-first walk of the tree. A mesh
    // whose triangles were all pruned hits and contains nothing, and projects every point to
    // `NO_PART_PROJECTION` (infinitely far, not inside). The walks are defined beside their
    // visitors, in vistel2d/src/query/ray_composite_shape.cpp and point_composite_shape.cpp.

    // Point projection telling the triangle and where on it the projection lies; without
    // triangles the id is INVALID_U32.
    std::pair<PointProjection, Location> project_local_point_and_get_location(Vec2 point, bool solid) const;
    // The same with `max_dist` as the walk's bound: none unless a triangle lies strictly nearer
    // (so none for a maximum of 0 or below); an infinite maximum is no limit.
    std::optional<std::pair<PointProjection, Location>> project_local_point_and_get_location_with_max_dist(
        Vec2 point, bool solid, Real max_dist) const;

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override;
    // The feature is Face(i) for triangle i, or Face(i + n) (n triangles) when the ray hit the
    // back of its first edge.
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    // As the located form with a maximum distance.
    std::optional<PointProjection> project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                     Real max_dist) const override;
    // The projection on the nearest triangle's boundary, flagged inside when the point is in it,
    // with Face(triangle id).
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;
    bool contains_local_point(Vec2 point) const override;

    Aabb compute_local_aabb() const override { return local_aabb(); }
    BoundingSphere compute_local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<TriMesh>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t subdivisions) const override;
    Aabb compute_aabb(const Iso2& pose) const override { return aabb(pose); }
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_trimesh(density, vertices_, indices_);
    }
    static constexpr ShapeType TYPE = ShapeType::TriMesh;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return 0.0f; }
    Real ccd_angular_thickness() const override { return FRAC_PI_4; }
    const SimdCompositeShape* as_composite_shape() const override { return this; }
    void debug_fmt(std::ostream& os) const override { os << "GenericTriMesh"; }

    TriMesh(const TriMesh&) = default;
    TriMesh(TriMesh&&) = default;
    TriMesh& operator=(const TriMesh&) = default;
    TriMesh& operator=(TriMesh&&) = default;

private:
    TriMesh(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices)
        : vertices_(std::move(vertices)), indices_(std::move(indices)) {}

    void rebuild_qbvh();
    // Merges vertices by position, optionally dropping degenerate and duplicate triangles. True
    // when the vertex or triangle list changed.
    bool merge_vertices(bool delete_degenerate, bool delete_duplicates);
    // Builds and stores the topology from the current lists.
    std::optional<TopologyError> build_topology();

    Qbvh<std::uint32_t> qbvh_;
    std::vector<Vec2> vertices_;
    std::vector<TriangleIndices> indices_;
    std::optional<TriMeshTopology> topology_;
    std::optional<TriMeshConnectedComponents> components_;
    TriMeshFlags flags_{};
};

}  // namespace vistel2d
