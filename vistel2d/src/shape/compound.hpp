#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"

namespace vistel2d {

// A list of posed shared shapes seen as one shape. Part i is entry i of `shapes`, placed in the
// compound's frame by its pose. Never changed once built; parts may be shared with other shapes.
class Compound final : public Shape, public SimdCompositeShape {
public:
    using PartShape = Shape;

    // Takes the parts over. An empty list and a part that is itself composite are fatal.
    explicit Compound(std::vector<std::pair<Iso2, SharedShape>> shapes);

    // The mesh's triangles merged into convex pieces, each a part at the identity pose. Nothing
    // when the mesh has no triangle or a piece is not a valid convex polygon. `Mesh` is a triangle
    // mesh: `vertices`() and `indices`() (index triples).
    template <class Mesh>
    static std::optional<Compound> decompose_trimesh(const Mesh& mesh) {
        return decompose_triangles(mesh.vertices(), mesh.indices());
    }

    const std::vector<std::pair<Iso2, SharedShape>>& shapes() const { return shapes_; }
    const std::vector<Aabb>& aabbs() const { return aabbs_; }
    const Qbvh<std::uint32_t>& qbvh() const override { return qbvh_; }
    const Aabb& local_aabb() const { return aabb_; }

    // An id beyond the parts calls nothing.
    void map_part_at(std::uint32_t part_id, PartCallback callback) const override {
        map_typed_part_at(part_id, callback);
    }
    template <class F>
    void map_typed_part_at(std::uint32_t part_id, F&& callback) const {
        if (part_id >= shapes_.size()) return;
        const auto& [pose, shape] = shapes_[part_id];
        callback(&pose, shape.get(), static_cast<const NormalConstraints*>(nullptr));
    }

    // Ray casts and point queries ask the parts met by a best-first walk of the tree. A point at
    // no finite distance from every part projects to `NO_PART_PROJECTION`. The walks are defined
    // beside their visitors, in vistel2d/src/query/ray_composite_shape.cpp and
    // point_composite_shape.cpp.
    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override;
    // The part's own feature, its normal in the compound's frame.
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    // The plain projection, then none when it lies farther than `max_dist`.
    std::optional<PointProjection> project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                     Real max_dist) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    // The feature is always unknown.
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;
    bool contains_local_point(Vec2 point) const override;

    Aabb compute_local_aabb() const override { return aabb_; }
    BoundingSphere compute_local_bounding_sphere() const override {
        return {aabb_.center(), aabb_.half_extents().norm()};
    }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<Compound>(*this); }
    // Each part scaled in its own frame, its translation scaled per axis; null when a part cannot
    // be scaled.
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t subdivisions) const override;
    Aabb compute_aabb(const Iso2& pose) const override { return aabb_.transform_by(pose); }
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_compound(density, shapes_);
    }
    static constexpr ShapeType TYPE = ShapeType::Compound;
    ShapeType shape_type() const override { return TYPE; }
    // The thinnest part; NaN values are skipped.
    Real ccd_thickness() const override;
    // The largest part value; NaN values are skipped.
    Real ccd_angular_thickness() const override;
    const SimdCompositeShape* as_composite_shape() const override { return this; }
    void debug_fmt(std::ostream& os) const override;

private:
    static std::optional<Compound> decompose_triangles(std::span<const Vec2> vertices,
                                                       std::span<const std::array<std::uint32_t, 3>> triangles);

    std::vector<std::pair<Iso2, SharedShape>> shapes_;
    Qbvh<std::uint32_t> qbvh_;
    std::vector<Aabb> aabbs_;
    Aabb aabb_ = Aabb::new_invalid();
};

}  // namespace vistel2d
