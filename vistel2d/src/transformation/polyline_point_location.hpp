#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/types/segment_point_location.hpp"

namespace vistel2d {

// Where a point lies on a closed polyline: on vertex i, or on the edge (i, j) at
// pts[i]·bcoords[0] + pts[j]·bcoords[1].
struct PolylinePointLocation {
    enum class Kind : std::uint8_t { OnVertex = 0, OnEdge = 1 };

    Kind kind = Kind::OnVertex;
    std::size_t i = 0;
    // OnEdge only.
    std::size_t j = 0;
    std::array<Real, 2> bcoords{};

    static constexpr PolylinePointLocation on_vertex(std::size_t i) { return {Kind::OnVertex, i, 0, {}}; }
    static constexpr PolylinePointLocation on_edge(std::size_t i, std::size_t j, std::array<Real, 2> bcoords) {
        return {Kind::OnEdge, i, j, bcoords};
    }

    // The location of a point of the segment (pts[a], pts[b]) on the polyline. A vertex number other
    // than 0 or 1 is fatal.
    static PolylinePointLocation from_segment_point_location(std::size_t a, std::size_t b,
                                                             const SegmentPointLocation& loc);

    constexpr bool is_on_vertex() const { return kind == Kind::OnVertex; }
    constexpr bool is_on_edge() const { return kind == Kind::OnEdge; }

    // The point it names; an index beyond `pts` is fatal.
    Vec2 to_point(std::span<const Vec2> pts) const;
    // The position along `edge`, from 0 at its first vertex to 1 at its second. An edge location on
    // another edge is a fatal equality assertion.
    Real centered_bcoords(std::array<std::size_t, 2> edge) const;

    // Only the payload of the active kind takes part.
    constexpr bool operator==(const PolylinePointLocation& o) const {
        if (kind != o.kind || i != o.i) return false;
        return kind == Kind::OnVertex || (j == o.j && bcoords == o.bcoords);
    }
};

std::ostream& operator<<(std::ostream& os, const PolylinePointLocation& l);

}  // namespace vistel2d
