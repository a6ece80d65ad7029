#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// Where a point lands on a segment (a, b): on an end point, or strictly inside with barycentric
// weights (w_a, w_b) so that the point is w_a·a + w_b·b.
struct SegmentPointLocation {
    enum class Kind : std::uint8_t { OnVertex = 0, OnEdge = 1 };

    Kind kind = Kind::OnVertex;
    // OnVertex: 0 for a, 1 for b.
    std::uint32_t vertex = 0;
    // OnEdge: (1 − t, t).
    std::array<Real, 2> bcoords{};

    static constexpr SegmentPointLocation on_vertex(std::uint32_t i) { return {Kind::OnVertex, i, {}}; }
    static constexpr SegmentPointLocation on_edge(std::array<Real, 2> uv) { return {Kind::OnEdge, 0, uv}; }

    constexpr bool is_on_vertex() const { return kind == Kind::OnVertex; }
    constexpr bool is_on_edge() const { return kind == Kind::OnEdge; }

    // Only the payload of the active kind takes part.
    constexpr bool operator==(const SegmentPointLocation& o) const {
        if (kind != o.kind) return false;
        return kind == Kind::OnVertex ? vertex == o.vertex : bcoords == o.bcoords;
    }
};

inline std::ostream& operator<<(std::ostream& os, const SegmentPointLocation& l) {
    if (l.is_on_vertex()) return os << "OnVertex(" << l.vertex << ")";
    return os << "OnEdge([" << l.bcoords[0] << ", " << l.bcoords[1] << "])";
}

}  // namespace vistel2d
