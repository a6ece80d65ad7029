/*
 * Turns triangle index lists into connectivity data: a filter that drops triangles breaking one
 * consistent orientation, a half-edge structure with twin links, and a grouping of triangles into
 * vertex-connected components. compute fills the grouping's three arrays together. component_faces
 * and to_mesh_buffers read those arrays back, and to_mesh_buffers needs the mesh whose indices
 * compute was given.
 */
#include "vistel2d/src/shape/trimesh_topology.hpp"

#include <unordered_map>
#include <unordered_set>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/src/utils/hash.hpp"
#include "vistel2d/src/utils/union_find.hpp"

namespace vistel2d {

namespace {

using DirectedEdge = std::pair<std::uint32_t, std::uint32_t>;

// Two equal corners give a zero-length edge such as (a, a), and both callers reject such a
// triangle before recording any of its edges.
bool has_repeated_index(const TriangleIndices& t) { return t[0] == t[1] || t[0] == t[2] || t[1] == t[2]; }

}  // namespace

std::ostream& operator<<(std::ostream& os, const TopologyError& e) {
    switch (e.kind) {
        case TopologyError::Kind::RepeatedVertex:
            return os << "the triangle " << e.triangle << " has at least two identical vertices.";
        case TopologyError::Kind::OrientationConflict:
            return os << "the triangles " << e.triangle1 << " and " << e.triangle2 << " sharing the edge ("
                      << e.edge[0] << ", " << e.edge[1] << ") have opposite orientations.";
    }
    return os;
}

// Compacts the list in place: kept triangles move down to slot `kept`, which never passes i. Edges
// are checked only against earlier kept triangles, so of [0,1,2], [1,2,3], [2,1,3] the second is
// dropped for reusing 1→2, while the third, which runs 2→1, is kept.
bool remove_bad_topology_triangles(std::vector<TriangleIndices>& indices) {
    std::unordered_set<DirectedEdge, IntHasher> edges;
    edges.reserve(indices.size() * 3);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const TriangleIndices t = indices[i];
        const DirectedEdge e[3] = {{t[0], t[1]}, {t[1], t[2]}, {t[2], t[0]}};
        if (has_repeated_index(t) || edges.contains(e[0]) || edges.contains(e[1]) || edges.contains(e[2])) continue;
        edges.insert(e, e + 3);
        indices[kept++] = t;
    }
    const bool removed = kept != indices.size();
    indices.resize(kept);
    return removed;
}

// Builds into a local structure that is moved into `out` only on success, so `out` is untouched
// when an error is returned. Each face appends exactly three half-edges, so face f owns ids 3f to
// 3f + 2, and edge_ids maps each directed (from, to) pair to its id.
std::optional<TopologyError> build_trimesh_topology(std::size_t num_vertices, std::span<const TriangleIndices> indices,
                                                    TriMeshTopology& out) {
    TriMeshTopology topo;
    topo.vertices.assign(num_vertices, TopoVertex{});
    topo.faces.reserve(indices.size());
    topo.half_edges.reserve(indices.size() * 3);
    std::unordered_map<DirectedEdge, std::uint32_t, IntHasher> edge_ids;
    edge_ids.reserve(indices.size() * 3);

    for (std::size_t fi = 0; fi < indices.size(); ++fi) {
        const auto f = static_cast<std::uint32_t>(fi);
        const TriangleIndices& t = indices[fi];
        if (has_repeated_index(t)) return TopologyError::repeated_vertex(f);
        const auto e = static_cast<std::uint32_t>(topo.half_edges.size());
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t from = t[k];
            const std::uint32_t to = t[(k + 1) % 3];
            // next cycles within the face; for f = 2, edges 6, 7, 8 point to 7, 8, 6. Twins wait
            // until all faces exist, because the opposite edge may belong to a later face.
            topo.half_edges.push_back({e + (k + 1) % 3, INVALID_U32, from, f});
            auto [it, inserted] = edge_ids.try_emplace({from, to}, e + k);
            if (!inserted) return TopologyError::orientation_conflict(topo.half_edges[it->second].face, f, {from, to});
            // Overwritten by each later face that uses the vertex; checked_at makes an index at or
            // beyond num_vertices fatal.
            checked_at(topo.vertices, from).half_edge = e + k;
        }
        topo.faces.push_back({e});
    }

    for (const auto& [edge, id] : edge_ids) {
        // Links each unordered pair once, from its smaller-to-larger direction; equal ends cannot
        // occur because repeated indices were rejected. Edges with no opposite stay INVALID_U32.
        if (edge.first >= edge.second) continue;
        auto twin = edge_ids.find({edge.second, edge.first});
        if (twin == edge_ids.end()) continue;
        topo.half_edges[id].twin = twin->second;
        topo.half_edges[twin->second].twin = id;
    }

    out = std::move(topo);
    return std::nullopt;
}

// Joins the corners of each triangle by union-find over vertex keys that are made only for used
// vertices, then numbers the components and places the triangles by counting sort. For [0,1,2],
// [3,4,5], [2,6,7] this gives counts [0,2,1], ranges [0,2,3], face_component [0,1,0] and
// faces_by_component [0,2,1].
TriMeshConnectedComponents TriMeshConnectedComponents::compute(std::size_t num_vertices,
                                                               std::span<const TriangleIndices> indices) {
    const std::size_t n = indices.size();
    TriMeshConnectedComponents cc;
    cc.face_component.assign(n, INVALID_U32);
    cc.faces_by_component.assign(n, INVALID_U32);
    // The leading 0 lets component j span entries j and j + 1; with no triangles it stays [0],
    // which gives zero components.
    cc.component_ranges.assign(1, 0);

    std::vector<std::uint32_t> vertex_key(num_vertices, INVALID_U32);
    std::vector<std::uint32_t> key_range(num_vertices, INVALID_U32);
    UnionFind<IntKey> uf;

    // checked_at makes an index at or beyond num_vertices fatal, so the later unchecked vertex_key
    // reads are in range.
    auto key_of = [&](std::uint32_t v) {
        std::uint32_t& k = checked_at(vertex_key, v);
        if (k == INVALID_U32) k = uf.new_key().index();
        return IntKey::from_index(k);
    };
    for (const TriangleIndices& t : indices) {
        const IntKey a = key_of(t[0]);
        const IntKey b = key_of(t[1]);
        const IntKey c = key_of(t[2]);
        uf.union_keys(a, b);
        uf.union_keys(b, c);
        uf.union_keys(c, a);
    }

    // Count the triangles of each component, numbering components by their first triangle.
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t g = uf.find(IntKey::from_index(vertex_key[indices[t][0]])).index();
        if (key_range[g] == INVALID_U32) {
            cc.component_ranges.push_back(0);
            // Slot r holds component number + 1, because slot 0 holds the leading zero.
            key_range[g] = static_cast<std::uint32_t>(cc.component_ranges.size() - 1);
        }
        const std::uint32_t r = key_range[g];
        cc.component_ranges[r] += 1;
        cc.face_component[t] = r - 1;
    }
    // After this prefix sum, entry j is the number of triangles in components before j.
    for (std::size_t j = 1; j < cc.component_ranges.size(); ++j) cc.component_ranges[j] += cc.component_ranges[j - 1];

    std::vector<std::size_t> insertion = cc.component_ranges;
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t c = cc.face_component[t];
        cc.faces_by_component[insertion[c]++] = static_cast<std::uint32_t>(t);
    }
    return cc;
}

std::span<const std::uint32_t> TriMeshConnectedComponents::component_faces(std::size_t j) const {
    const std::size_t start = checked_at(component_ranges, j);
    const std::size_t end = checked_at(component_ranges, j + 1);
    return std::span<const std::uint32_t>(faces_by_component).subspan(start, end - start);
}

// Rewrites each component's triangles to positions in that component's own vertex list, appending
// a vertex the first time it is referenced. Triangles [5,2,9], [2,9,4] give vertices 5, 2, 9, 4
// and triangles [0,1,2], [1,2,3].
std::vector<std::pair<std::vector<Vec2>, std::vector<TriangleIndices>>> TriMeshConnectedComponents::to_mesh_buffers(
    const TriMesh& mesh) const {
    const std::vector<Vec2>& vertices = mesh.vertices();
    const std::vector<TriangleIndices>& indices = mesh.indices();
    // Shared by all components: they have no vertex in common.
    std::vector<std::uint32_t> renumber(vertices.size(), INVALID_U32);
    std::vector<std::pair<std::vector<Vec2>, std::vector<TriangleIndices>>> out;
    out.reserve(num_components());
    for (std::size_t j = 0; j < num_components(); ++j) {
        const std::span<const std::uint32_t> faces = component_faces(j);
        if (faces.empty()) continue;
        std::vector<Vec2> part_vertices;
        std::vector<TriangleIndices> part_indices;
        part_indices.reserve(faces.size());
        for (std::uint32_t t : faces) {
            TriangleIndices tri = checked_at(indices, t);
            for (std::uint32_t& v : tri) {
                std::uint32_t& slot = checked_at(renumber, v);
                if (slot == INVALID_U32) {
                    slot = static_cast<std::uint32_t>(part_vertices.size());
                    part_vertices.push_back(vertices[v]);
                }
                v = slot;
            }
            part_indices.push_back(tri);
        }
        out.emplace_back(std::move(part_vertices), std::move(part_indices));
    }
    return out;
}

std::vector<TriMesh> TriMeshConnectedComponents::to_meshes(const TriMesh& mesh, TriMeshFlags flags) const {
    std::vector<TriMesh> out;
    for (auto& [vertices, indices] : to_mesh_buffers(mesh)) {
        out.push_back(TriMesh::with_flags(std::move(vertices), std::move(indices), flags));
    }
    return out;
}

}  // namespace vistel2d
