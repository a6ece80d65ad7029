#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace vistel2d {

class Segment;

// A vertex or a face (an edge, in the plane) of a shape, in the shape's own numbering.
struct FeatureId {
    enum class Kind : std::uint8_t { Vertex = 0, Face = 1, Unknown = 2 };

    Kind kind = Kind::Unknown;
    std::uint32_t index = 0;

    static constexpr FeatureId vertex(std::uint32_t i) { return {Kind::Vertex, i}; }
    static constexpr FeatureId face(std::uint32_t i) { return {Kind::Face, i}; }
    static constexpr FeatureId unknown() { return {Kind::Unknown, 0}; }

    constexpr bool is_vertex() const { return kind == Kind::Vertex; }
    constexpr bool is_face() const { return kind == Kind::Face; }
    constexpr bool is_unknown() const { return kind == Kind::Unknown; }

    std::uint32_t unwrap_face() const {
        if (kind != Kind::Face) fatal("The feature id does not identify a face.");
        return index;
    }
    std::uint32_t unwrap_vertex() const {
        if (kind != Kind::Vertex) fatal("The feature id does not identify a vertex.");
        return index;
    }

    constexpr bool operator==(const FeatureId& o) const {
        return kind == o.kind && (kind == Kind::Unknown || index == o.index);
    }
};

std::ostream& operator<<(std::ostream& os, const FeatureId& f);

// A feature id packed in 32 bits: bits 31-30 the kind, bits 29-0 the index. 0 is unknown.
struct PackedFeatureId {
    static constexpr std::uint32_t CODE_MASK = 0xC0000000u;
    static constexpr std::uint32_t HEADER_VERTEX = 0x40000000u;
    static constexpr std::uint32_t HEADER_FACE = 0xC0000000u;

    std::uint32_t value = 0;

    static constexpr PackedFeatureId unknown() { return {0}; }
    static constexpr PackedFeatureId vertex(std::uint32_t i) { return {HEADER_VERTEX | checked(i)}; }
    static constexpr PackedFeatureId face(std::uint32_t i) { return {HEADER_FACE | checked(i)}; }
    static constexpr std::array<PackedFeatureId, 2> vertices(std::array<std::uint32_t, 2> ij) {
        return {vertex(ij[0]), vertex(ij[1])};
    }
    static constexpr PackedFeatureId from(FeatureId f) {
        switch (f.kind) {
            case FeatureId::Kind::Vertex: return vertex(f.index);
            case FeatureId::Kind::Face: return face(f.index);
            case FeatureId::Kind::Unknown: break;
        }
        return unknown();
    }

    constexpr bool is_vertex() const { return (value & CODE_MASK) == HEADER_VERTEX; }
    constexpr bool is_face() const { return (value & CODE_MASK) == HEADER_FACE; }
    constexpr bool is_unknown() const { return value == 0; }
    constexpr std::uint32_t index() const { return value & ~CODE_MASK; }

    constexpr bool operator==(const PackedFeatureId&) const = default;

private:
    // Indices must fit in 30 bits.
    static constexpr std::uint32_t checked(std::uint32_t i) {
        if ((i & CODE_MASK) != 0) fatal_assert_eq(i & CODE_MASK, 0);
        return i;
    }
};

std::ostream& operator<<(std::ostream& os, const PackedFeatureId& f);

// A corner (one vertex) or an edge (two vertices) of a shape's boundary.
struct PolygonalFeature {
    std::array<Vec2, 2> vertices{};
    std::array<PackedFeatureId, 2> vertex_ids{};
    PackedFeatureId face_id{};
    std::uint32_t vertex_count = 0;

    // The segment as an edge: vertex ids 0 and 2, face id 1. Defined with the segment
    // (vistel2d/src/shape/segment.cpp), which sits above this layer.
    static PolygonalFeature from(const Segment& segment);

    void transform_by(const Iso2& m) {
        vertices[0] = m.transform_point(vertices[0]);
        vertices[1] = m.transform_point(vertices[1]);
    }

    // Clips two features, each in its own shape's frame, into at most two contacts appended to a
    // manifold whose points the caller has emptied. `flipped` stores every contact with its two
    // sides exchanged. Defined with the manifold types in
    // vistel2d/src/query/contact_manifolds/polygonal_feature_contacts.hpp.
    template <class Manifold>
    static void contacts(const Iso2& pos12, const Iso2& pos21, Vec2 sep_axis1, Vec2 sep_axis2,
                         const PolygonalFeature& feature1, const PolygonalFeature& feature2, Manifold& manifold,
                         bool flipped);
    // One contact between a face of shape 1 and a vertex of shape 2 (in its own frame).
    template <class Manifold>
    static void face_vertex_contacts(const Iso2& pos12, const PolygonalFeature& face1, Vec2 sep_axis1, Vec2 vertex2,
                                     PackedFeatureId vertex_id2, Manifold& manifold, bool flipped);

    bool operator==(const PolygonalFeature&) const = default;
};

}  // namespace vistel2d
