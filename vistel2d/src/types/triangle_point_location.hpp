#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// Where a point projects on a triangle (a, b, c). Edges: 0 is a→b, 1 is b→c, 2 is a→c; an edge's
// barycentric pair runs from its first named corner to the second.
struct TrianglePointLocation {
    enum class Kind : std::uint32_t { OnVertex = 0, OnEdge = 1, OnFace = 2, OnSolid = 3 };

    Kind kind = Kind::OnSolid;
    std::uint32_t index = 0;              // vertex or edge index; the face index for OnFace
    std::array<Real, 3> coords{};         // the edge pair in [0..1], or the face's three coordinates

    static constexpr TrianglePointLocation on_vertex(std::uint32_t i) { return {Kind::OnVertex, i, {}}; }
    static constexpr TrianglePointLocation on_edge(std::uint32_t i, Real u, Real v) {
        return {Kind::OnEdge, i, {u, v, 0.0f}};
    }
    static constexpr TrianglePointLocation on_face(std::uint32_t i, std::array<Real, 3> bcoords) {
        return {Kind::OnFace, i, bcoords};
    }
    static constexpr TrianglePointLocation on_solid() { return {Kind::OnSolid, 0, {}}; }

    // Weights of a, b and c; none inside a solid triangle.
    std::optional<std::array<Real, 3>> barycentric_coordinates() const;

    bool operator==(const TrianglePointLocation&) const = default;
};

}  // namespace vistel2d
