#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <variant>
#include <vector>

#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/trimesh.hpp"

namespace dravik2d {

// Why a mesh could not be converted.
enum class MeshConverterError : std::uint8_t { ConvexHullFailed = 0 };

inline std::ostream& operator<<(std::ostream& os, MeshConverterError) { return os << "convex-hull computation failed"; }

// Turns a triangle mesh into one of several collider shapes.
struct MeshConverter {
    enum class Kind : std::uint8_t {
        // The mesh itself.
        TriMesh = 0,
        // The mesh built with `flags`.
        TriMeshWithFlags = 1,
        // The vertices' oriented bounding box.
        OrientedBox = 2,
        // The vertices' axis-aligned bounding box.
        AlignedBox = 3,
        // The vertices' convex hull.
        ConvexHull = 4,
    };

    Kind kind = Kind::TriMesh;
    // Of `TriMeshWithFlags`.
    vistel2d::TriMeshFlags flags{};

    static MeshConverter with_flags(vistel2d::TriMeshFlags flags) { return {Kind::TriMeshWithFlags, flags}; }

    // The shape and the pose to place it at. The box and hull conversions ignore the indices; a
    // box of no vertices is fatal. An oriented box of an infinite or NaN vertex fails as a hull
    // does.
    std::variant<std::pair<vistel2d::SharedShape, vistel2d::Iso2>, MeshConverterError> convert(
        std::vector<vistel2d::Vec2> vertices, std::vector<vistel2d::TriangleIndices> indices) const;
};

}  // namespace dravik2d
