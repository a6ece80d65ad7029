/*
 * Builds and maintains a triangle mesh whose vertex and index lists feed three derived structures:
 * the box tree over triangle ids, an optional half-edge topology and optional connected
 * components. Construction goes through with_flags, which hands the flags to set_flags: vertex
 * merging first, then bad-triangle pruning and topology, then components, then a tree rebuild when
 * the triangle count moved. Any edit that changes the lists must refresh each derived structure
 * that is present, or they name stale ids. TrianglePseudoNormals bends contact normals into one
 * triangle's normal cone.
 */
#include "vistel2d/src/shape/trimesh.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "vistel2d/src/transformation/ear_clipping.hpp"

namespace vistel2d {

namespace {

// A merge pass runs when any of these is newly set.
constexpr TriMeshFlags MERGE_FLAGS =
    TriMeshFlags::MERGE_VERTICES | TriMeshFlags::PRUNE_DEGENERATE | TriMeshFlags::PRUNE_DUPLICATES;
// Either flag newly set triggers a topology build, so PRUNE_BAD_TOPOLOGY alone also stores a
// topology.
constexpr TriMeshFlags TOPOLOGY_FLAGS = TriMeshFlags::BUILD_TOPOLOGY | TriMeshFlags::PRUNE_BAD_TOPOLOGY;

// (triangle id, box of its three vertices) in id order, for the tree build.
struct TriangleAabbs {
    // Held by reference, so it is only used during a tree rebuild of this mesh.
    const TriMesh& mesh;

    std::size_t size_hint() const { return mesh.num_triangles(); }
    template <class F>
    void visit_pairs(F&& callback) const {
        // Leaf data is the triangle id, in the same order as the index list.
        for (std::uint32_t i = 0; i < mesh.num_triangles(); ++i) callback(i, mesh.triangle(i).compute_local_aabb());
    }
};

}  // namespace

// Picks the edge pseudo-normal most aligned with n, with ties going to the lower index. If n lies
// in the cone, it is left unchanged. Otherwise it is moved to the cone's border on n's side.
// Returns true when n was in the cone, else whether n lay on the face's side. The tests read
// dot_face as a cosine, which holds for a unit n.
bool TrianglePseudoNormals::project_local_normal_mut(Vec2& n) const {
    const Vec2 f = face;
    const Real dot_face = f.dot(n);

    std::size_t k = 0;
    if (edges[1].dot(n) > edges[0].dot(n)) k = 1;
    if (edges[2].dot(n) > edges[0].dot(n) && edges[2].dot(n) > edges[1].dot(n)) k = 2;
    const Vec2 e = edges[k];

    if (e == f) {
        n = f;
        return dot_face >= 0.0f;
    }
    // c is the cosine of the angle θ between the face and edge normals; the cone's half-angle is
    // 2θ, whose cosine is 2c² − 1. For θ = 45°, c ≈ 0.707 gives 0, so any n within 90° of the face
    // normal passes.
    const Real c = f.dot(e);
    // Within the cone: the angle to the face normal is at most twice that of the edge normal.
    if (dot_face >= 2.0f * c * c - 1.0f) return true;

    // w is n's part across the face normal. A near-zero w means n is parallel to the face normal
    // and pointing away from it, so no side can be chosen and n is left as it is.
    const Vec2 w = n - f * dot_face;
    const Real w_norm = w.norm();
    if (w_norm <= 1e-6f) return dot_face >= 0.0f;
    // For unit e and f, |e − f·c| is sin θ, so r is the unit direction θ away from f, towards n.
    Vec2 r = f * c + (w / w_norm) * (e - f * c).norm();
    const Real r_norm = r.norm();
    if (r_norm <= 1e-6f) return dot_face >= 0.0f;
    r = r / r_norm;
    // The face normal reflected about r: the border of the cone on n's side.
    n = r * (2.0f * f.dot(r)) - f;
    return dot_face >= 0.0f;
}

// normal1 is in shape 1's frame. The projected normal, negated, is carried into shape 2's frame
// through the inverse of pos12.
bool TrianglePseudoNormals::project_normals_side1(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const {
    const bool keep = project_local_normal_mut(normal1);
    normal2 = pos12.inverse_transform_vector(-normal1);
    return keep;
}

bool TrianglePseudoNormals::project_normals_side2(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const {
    const bool keep = project_local_normal_mut(normal2);
    normal1 = pos12.transform_vector(-normal2);
    return keep;
}

TriMesh TriMesh::new_(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices) {
    return with_flags(std::move(vertices), std::move(indices), TriMeshFlags::empty());
}

TriMesh TriMesh::with_flags(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices, TriMeshFlags flags) {
    // This check runs before any flags, so even a list that merging would empty has to start with
    // a triangle.
    if (indices.empty()) fatal("A triangle mesh must contain at least one triangle.");
    TriMesh mesh(std::move(vertices), std::move(indices));
    (void)mesh.set_flags(flags);
    // set_flags rebuilds the tree only when the triangle count changed, so a fresh mesh whose
    // count stayed the same still has an empty tree here.
    if (mesh.qbvh_.nodes().empty()) mesh.rebuild_qbvh();
    return mesh;
}

std::optional<TriMesh> TriMesh::from_polygon(std::vector<Vec2> vertices) {
    // The ear tests cannot order corners around a non-finite coordinate (they would stop on a
    // NaN turning direction).
    for (const Vec2& v : vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return std::nullopt;
    }
    std::optional<std::vector<TriangleIndices>> triangles = triangulate_ear_clipping(vertices);
    if (!triangles) return std::nullopt;
    return with_flags(std::move(vertices), std::move(*triangles), TriMeshFlags::empty());
}

std::optional<TopologyError> TriMesh::set_flags(TriMeshFlags flags) {
    std::optional<TopologyError> result;
    const std::size_t start_triangles = indices_.size();

    // Clearing a flag drops its structure before anything is rebuilt.
    if (!flags.contains(TriMeshFlags::BUILD_TOPOLOGY)) topology_.reset();
    if (!flags.contains(TriMeshFlags::FIND_COMPONENTS)) components_.reset();

    // A fresh mesh stores no flags, so on construction every requested flag counts as new.
    const TriMeshFlags newly = flags - flags_;
    // Whether the vertex or triangle lists changed: a topology or components kept from before
    // would then name stale vertices and triangles, so while their flags are set they are
    // rebuilt below.
    bool changed = false;
    if (newly.intersects(MERGE_FLAGS)) {
        // Both prune choices come from the full flag set, so adding MERGE_VERTICES while
        // PRUNE_DEGENERATE is already stored still prunes.
        changed = merge_vertices(flags.contains(TriMeshFlags::PRUNE_DEGENERATE),
                                 flags.contains(TriMeshFlags::PRUNE_DUPLICATES));
    }
    if (newly.intersects(TOPOLOGY_FLAGS) || (changed && flags.contains(TriMeshFlags::BUILD_TOPOLOGY))) {
        if (flags.contains(TriMeshFlags::PRUNE_BAD_TOPOLOGY)) changed |= remove_bad_topology_triangles(indices_);
        result = build_topology();
        // build_topology keeps the old topology on failure, and that topology would name the old
        // lists, so it is dropped.
        if (result && changed) topology_.reset();
    }
    if (newly.contains(TriMeshFlags::FIND_COMPONENTS) || (changed && flags.contains(TriMeshFlags::FIND_COMPONENTS))) {
        compute_connected_components();
    }
    // Merging keeps each triangle's corner positions and so its box. Only removals shift ids, and
    // removals change the count.
    if (indices_.size() != start_triangles) rebuild_qbvh();

    // Stored even when the topology build failed.
    flags_ = flags;
    return result;
}

bool TriMesh::merge_vertices(bool delete_degenerate, bool delete_duplicates) {
    // New indices follow the first use of each position, so unreferenced vertices disappear. For
    // example, with vertices (0,0), (1,0), (0,0), (0,1), the triangles [0,1,3] and [2,1,3] both
    // become [0,1,2].
    std::unordered_map<HashablePartialEq, std::uint32_t, HashablePartialEq::Hash> new_index;
    new_index.reserve(vertices_.size());
    std::vector<Vec2> new_vertices;
    new_vertices.reserve(vertices_.size());
    std::vector<TriangleIndices> new_indices;
    new_indices.reserve(indices_.size());
    std::unordered_set<TriangleIndices, IntHasher> seen;
    if (delete_duplicates) seen.reserve(indices_.size());

    for (const TriangleIndices& t : indices_) {
        TriangleIndices mapped{};
        for (std::size_t k = 0; k < 3; ++k) {
            const HashablePartialEq key{checked_at(vertices_, t[k])};
            const auto next = static_cast<std::uint32_t>(new_vertices.size());
            // A position with a NaN coordinate matches nothing, not even itself.
            if (key.has_nan()) {
                mapped[k] = next;
                new_vertices.push_back(key.value);
                continue;
            }
            auto [it, inserted] = new_index.try_emplace(key, next);
            if (inserted) new_vertices.push_back(key.value);
            mapped[k] = it->second;
        }
        // Degenerate after merging: two corners at the same position count as one index.
        const bool degenerate = mapped[0] == mapped[1] || mapped[0] == mapped[2] || mapped[1] == mapped[2];
        if (degenerate && delete_degenerate) continue;
        if (delete_duplicates) {
            TriangleIndices sorted = mapped;
            // Sorting makes every permutation of the same three indices a duplicate, including the
            // reversed orientation.
            std::sort(sorted.begin(), sorted.end(), std::greater<>());
            if (!seen.insert(sorted).second) continue;
        }
        new_indices.push_back(mapped);
    }

    // Unchanged triangles map every corner to itself, and then equal counts mean the same
    // vertex list.
    const bool changed = new_vertices.size() != vertices_.size() || new_indices != indices_;
    vertices_ = std::move(new_vertices);
    indices_ = std::move(new_indices);
    return changed;
}

std::optional<TopologyError> TriMesh::build_topology() {
    TriMeshTopology topology;
    // Built into a local so that a failed build leaves the stored topology as it was.
    std::optional<TopologyError> error = build_trimesh_topology(vertices_.size(), indices_, topology);
    if (!error) topology_ = std::move(topology);
    return error;
}

std::optional<TopologyError> TriMesh::compute_topology(bool delete_bad_triangles) {
    // The tree and components are refreshed only when triangles were actually removed, and
    // components only if they were already computed.
    const bool removed = delete_bad_triangles && remove_bad_topology_triangles(indices_);
    std::optional<TopologyError> error = build_topology();
    if (removed) {
        rebuild_qbvh();
        if (components_) compute_connected_components();
    }
    return error;
}

void TriMesh::delete_bad_topology_triangles() {
    if (!remove_bad_topology_triangles(indices_)) return;
    rebuild_qbvh();
    // Without the bad triangles the build cannot fail.
    if (topology_) (void)build_topology();
    if (components_) compute_connected_components();
}

void TriMesh::compute_connected_components() {
    components_ = TriMeshConnectedComponents::compute(vertices_.size(), indices_);
}

std::optional<std::vector<TriMesh>> TriMesh::connected_component_meshes(TriMeshFlags flags) const {
    if (!components_) return std::nullopt;
    return components_->to_meshes(*this, flags);
}

void TriMesh::rebuild_qbvh() {
    qbvh_.clear_and_rebuild_with_splitter(TriangleAabbs{*this}, CenterDataSplitter{true}, 0.0f);
}

void TriMesh::transform_vertices(const Iso2& pose) {
    // Moved vertices change the triangle boxes, so the tree is rebuilt. The indices, and with them
    // topology and components, stay valid.
    for (Vec2& v : vertices_) v = pose.transform_point(v);
    rebuild_qbvh();
}

TriMesh TriMesh::scaled(Vec2 scale) && {
    for (Vec2& v : vertices_) v = v.component_mul(scale);
    // The tree is scaled with the vertices rather than rebuilt from them.
    qbvh_ = std::move(qbvh_).scaled(scale);
    return std::move(*this);
}

void TriMesh::append(const TriMesh& other) {
    // New lists: `other` may be this mesh itself.
    const auto base = static_cast<std::uint32_t>(vertices_.size());
    std::vector<Vec2> vertices;
    vertices.reserve(vertices_.size() + other.vertices_.size());
    vertices.insert(vertices.end(), vertices_.begin(), vertices_.end());
    vertices.insert(vertices.end(), other.vertices_.begin(), other.vertices_.end());
    std::vector<TriangleIndices> indices;
    indices.reserve(indices_.size() + other.indices_.size());
    indices.insert(indices.end(), indices_.begin(), indices_.end());
    // Other's indices are shifted past this mesh's vertices: with 4 vertices here, [0,1,2] becomes
    // [4,5,6]. with_flags then reapplies this mesh's flags on the joined lists.
    for (const TriangleIndices& t : other.indices_) indices.push_back({t[0] + base, t[1] + base, t[2] + base});
    *this = with_flags(std::move(vertices), std::move(indices), flags_);
}

void TriMesh::reverse() {
    // Swapping two corners keeps every box, so the tree stays as it is.
    for (TriangleIndices& t : indices_) std::swap(t[0], t[1]);
    // A stored topology, even one built for PRUNE_BAD_TOPOLOGY alone, would run the old way.
    if (flags_.contains(TriMeshFlags::BUILD_TOPOLOGY) || topology_) (void)build_topology();
}

Triangle TriMesh::triangle(std::uint32_t i) const {
    const TriangleIndices& t = checked_at(indices_, i);
    return Triangle(checked_at(vertices_, t[0]), checked_at(vertices_, t[1]), checked_at(vertices_, t[2]));
}

void TriMesh::map_part_at(std::uint32_t i, PartCallback callback) const {
    const Triangle tri = triangle(i);
    // Triangles are built on demand from the lists, without a pose or normal constraints.
    callback(nullptr, tri, nullptr);
}

BoundingSphere TriMesh::compute_local_bounding_sphere() const {
    const Aabb& box = local_aabb();
    // The sphere is centred on the tree's root box, with a radius of half the norm of its extents.
    return {box.center(), box.extents().norm() * 0.5f};
}

std::unique_ptr<Shape> TriMesh::scale_dyn(Vec2 scale, std::uint32_t) const {
    // Scales a copy, so this mesh is untouched. The subdivision count is not used.
    return std::make_unique<TriMesh>(TriMesh(*this).scaled(scale));
}

PointProjection TriMesh::project_local_point(Vec2 point, bool solid) const {
    return project_local_point_and_get_location(point, solid).first;
}

std::optional<PointProjection> TriMesh::project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                          Real max_dist) const {
    // The triangle id and location are dropped, and only the projection is kept.
    auto found = project_local_point_and_get_location_with_max_dist(point, solid, max_dist);
    if (!found) return std::nullopt;
    return found->first;
}

}  // namespace vistel2d
