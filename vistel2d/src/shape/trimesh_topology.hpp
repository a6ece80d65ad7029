#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

class TriMesh;
struct TriMeshFlags;

// The vertex indices a, b, c of one triangle of a mesh.
using TriangleIndices = std::array<std::uint32_t, 3>;

// One directed edge of a triangle: triangle f = [a, b, c] owns edges 3f (a→b), 3f + 1 (b→c) and
// 3f + 2 (c→a).
struct TopoDirectedEdge {
    // The next edge around the same triangle.
    std::uint32_t next = INVALID_U32;
    // The edge running the other way in the neighbouring triangle; INVALID_U32 on a border.
    std::uint32_t twin = INVALID_U32;
    // The vertex the edge starts at.
    std::uint32_t vertex = INVALID_U32;
    std::uint32_t face = INVALID_U32;

    bool operator==(const TopoDirectedEdge&) const = default;
};

struct TopoVertex {
    // The last edge made that starts at the vertex; INVALID_U32 when no triangle uses it.
    std::uint32_t half_edge = INVALID_U32;

    bool operator==(const TopoVertex&) const = default;
};

struct TopoFace {
    // The edge from the triangle's corner a.
    std::uint32_t half_edge = INVALID_U32;

    bool operator==(const TopoFace&) const = default;
};

// Half-edge structure of a triangle mesh.
struct TriMeshTopology {
    std::vector<TopoVertex> vertices;
    std::vector<TopoFace> faces;
    std::vector<TopoDirectedEdge> half_edges;

    bool operator==(const TriMeshTopology&) const = default;
};

// Why a half-edge structure could not be built.
struct TopologyError {
    enum class Kind : std::uint8_t { RepeatedVertex = 0, OrientationConflict = 1 };

    Kind kind = Kind::RepeatedVertex;
    // RepeatedVertex: the triangle with two equal indices.
    std::uint32_t triangle = 0;
    // OrientationConflict: the triangle that used the directed edge first, the one that used it
    // again, and the edge (from, to).
    std::uint32_t triangle1 = 0;
    std::uint32_t triangle2 = 0;
    std::array<std::uint32_t, 2> edge{};

    static constexpr TopologyError repeated_vertex(std::uint32_t triangle) {
        return {Kind::RepeatedVertex, triangle, 0, 0, {}};
    }
    static constexpr TopologyError orientation_conflict(std::uint32_t triangle1, std::uint32_t triangle2,
                                                        std::array<std::uint32_t, 2> edge) {
        return {Kind::OrientationConflict, 0, triangle1, triangle2, edge};
    }

    bool operator==(const TopologyError&) const = default;
};

// The display text of the error.
std::ostream& operator<<(std::ostream& os, const TopologyError& e);

// Removes, in order, every triangle with a repeated index or with a directed edge already used by
// a kept triangle. True when something was removed.
bool remove_bad_topology_triangles(std::vector<TriangleIndices>& indices);

// Builds the half-edge structure over `num_vertices` vertices; an index at or beyond it is a
// fatal index error. Fails at the first offending triangle in list order.
std::optional<TopologyError> build_trimesh_topology(std::size_t num_vertices,
                                                    std::span<const TriangleIndices> indices,
                                                    TriMeshTopology& out);

// Groups of triangles linked through shared vertex indices. Components are numbered in the order
// of their first triangle.
struct TriMeshConnectedComponents {
    // The component of each triangle.
    std::vector<std::uint32_t> face_component;
    // Triangle ids grouped by component, in increasing id within a group.
    std::vector<std::uint32_t> faces_by_component;
    // Group j is faces_by_component[component_ranges[j] .. component_ranges[j + 1]].
    std::vector<std::size_t> component_ranges;

    // An index at or beyond `num_vertices` is a fatal index error.
    static TriMeshConnectedComponents compute(std::size_t num_vertices, std::span<const TriangleIndices> indices);

    std::size_t num_components() const { return component_ranges.empty() ? 0 : component_ranges.size() - 1; }
    std::span<const std::uint32_t> component_faces(std::size_t j) const;

    // One (vertices, triangles) pair per component, vertices renumbered in order of first use.
    // `mesh` must be the mesh these components were computed for.
    std::vector<std::pair<std::vector<Vec2>, std::vector<TriangleIndices>>> to_mesh_buffers(const TriMesh& mesh) const;
    // A mesh built with `flags` from each pair of `to_mesh_buffers`.
    std::vector<TriMesh> to_meshes(const TriMesh& mesh, TriMeshFlags flags) const;

    bool operator==(const TriMeshConnectedComponents&) const = default;
};

}  // namespace vistel2d
