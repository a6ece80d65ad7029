/*
 * Builds a collider shape from a mesh's vertices and indices, choosing the construction by the
 * converter's stored kind, and returns the shape with the pose it must be placed at. Both mesh
 * kinds keep the vertices and indices and sit at the identity pose. The box kinds fit a box, which
 * is built centred on its own origin, and move it into place with the returned pose. The hull
 * kind, and an oriented box over non-finite vertices, return an error value instead of a shape.
 */
#include "dravik2d/src/geometry/mesh_converter.hpp"

#include <cmath>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/utils/geometry.hpp"

namespace dravik2d {

std::variant<std::pair<vistel2d::SharedShape, vistel2d::Iso2>, MeshConverterError> MeshConverter::convert(
    std::vector<vistel2d::Vec2> vertices, std::vector<vistel2d::TriangleIndices> indices) const {
    using vistel2d::Iso2;
    using vistel2d::SharedShape;
    switch (kind) {
        case Kind::TriMesh:
            // The by-value vector parameters are moved into the mesh, so the mesh kinds take over
            // these copies without copying them again.
            return std::pair{SharedShape::trimesh(std::move(vertices), std::move(indices)), Iso2::identity()};
        case Kind::TriMeshWithFlags:
            return std::pair{SharedShape::trimesh_with_flags(std::move(vertices), std::move(indices), flags),
                             Iso2::identity()};
        case Kind::OrientedBox: {
            // An infinite or NaN vertex leaves the covariance without eigenvectors: no box to fit.
            for (const vistel2d::Vec2 v : vertices) {
                if (!std::isfinite(v.x) || !std::isfinite(v.y)) return MeshConverterError::ConvexHullFailed;
            }
            // The fitted pose carries both the box's centre and its rotation, so it is returned as
            // is with a box centred on the origin.
            const auto [pose, half_extents] = vistel2d::obb(vertices);
            return std::pair{SharedShape::cuboid(half_extents.x, half_extents.y), pose};
        }
        case Kind::AlignedBox: {
            const vistel2d::Aabb box = vistel2d::local_point_cloud_aabb(vertices);
            // For example, mins (-1, 0) and maxs (3, 2) give half extents (2, 1) and, below, a
            // translation to the centre (1, 1).
            const vistel2d::Vec2 half_extents = (box.maxs - box.mins) * 0.5f;
            return std::pair{SharedShape::cuboid(half_extents.x, half_extents.y),
                             Iso2::from_translation((box.maxs + box.mins) * 0.5f)};
        }
        case Kind::ConvexHull: {
            std::optional<SharedShape> hull = SharedShape::convex_hull(vertices);
            // An empty optional from the hull construction becomes the error, and no shape is
            // returned.
            if (!hull) return MeshConverterError::ConvexHullFailed;
            return std::pair{std::move(*hull), Iso2::identity()};
        }
    }
    // Reached only if `kind` holds a value outside the enumerators, since each enumerator above
    // returns.
    return MeshConverterError::ConvexHullFailed;  // no other kind is ever stored
}

}  // namespace dravik2d
