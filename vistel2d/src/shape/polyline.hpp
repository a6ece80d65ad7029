#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"

namespace vistel2d {

// Segments sharing one vertex list: open or closed chains, or several of them. Segment i runs from
// the vertex at the first index of pair i to the vertex at the second. There may be no segment.
class Polyline final : public Shape, public SimdCompositeShape {
public:
    using PartShape = Segment;
    using IndexPair = std::array<std::uint32_t, 2>;

    // Without index pairs every vertex is linked to the next one. Given pairs are kept unchecked;
    // an index beyond the vertices is fatal when the tree is built.
    explicit Polyline(std::vector<Vec2> vertices, std::optional<std::vector<IndexPair>> indices = std::nullopt);

    // One polyline per closed loop, the segments expected as loops one after the other, each in
    // order and ending at its first vertex. Segments after the last closed loop are dropped.
    std::vector<Polyline> extract_connected_components() const;

    // The nearest point, with the inside flag of a solid region whose boundary is traced
    // counter-clockwise by the segments (closed loops, each in order), and the segment id and
    // location it lands on. Without segments: `NO_PART_PROJECTION`, id INVALID_U32.
    std::pair<PointProjection, std::pair<std::uint32_t, SegmentPointLocation>>
    project_local_point_assuming_solid_interior_ccw(Vec2 point) const;

    Aabb aabb(const Iso2& pose) const { return local_aabb().transform_by(pose); }
    // Every vertex scaled per axis; the tree is scaled, not rebuilt.
    Polyline scaled(Vec2 scale) &&;
    // Every segment turned around and the list reversed; the tree keeps its boxes, renumbered.
    void reverse();

    const std::vector<Vec2>& vertices() const { return vertices_; }
    const std::vector<IndexPair>& indices() const { return indices_; }
    const Qbvh<std::uint32_t>& qbvh() const override { return qbvh_; }
    const Aabb& local_aabb() const { return qbvh_.root_aabb(); }
    std::size_t num_segments() const { return indices_.size(); }
    // An id or a vertex index out of range is fatal.
    Segment segment(std::uint32_t i) const;

    void map_part_at(std::uint32_t part_id, PartCallback callback) const override {
        map_typed_part_at(part_id, callback);
    }
    template <class F>
    void map_typed_part_at(std::uint32_t part_id, F&& callback) const {
        const Segment part = segment(part_id);
        callback(static_cast<const Iso2*>(nullptr), part, static_cast<const NormalConstraints*>(nullptr));
    }

    // Ray casts and point queries ask the segments met by a best-first walk of the tree. Without
    // segments nothing is hit or contained, and a projection is `NO_PART_PROJECTION` (infinitely
    // far, not inside). The walks (and the one above) are defined beside their visitors, in
    // vistel2d/src/query/ray_composite_shape.cpp and point_composite_shape.cpp.
    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override;
    // The segment's own feature.
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    // The plain projection, then none when it lies farther than `max_dist`; none without segments.
    std::optional<PointProjection> project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                     Real max_dist) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    // The feature is the face of the nearest segment's id.
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;
    bool contains_local_point(Vec2 point) const override;

    Aabb compute_local_aabb() const override { return local_aabb(); }
    BoundingSphere compute_local_bounding_sphere() const override {
        const Aabb& box = local_aabb();
        return {box.center(), box.half_extents().norm()};
    }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<Polyline>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t) const override {
        return std::make_unique<Polyline>(Polyline(*this).scaled(scale));
    }
    Aabb compute_aabb(const Iso2& pose) const override { return aabb(pose); }
    // A polyline encloses no area.
    MassProperties mass_properties(Real) const override { return MassProperties::zero(); }
    static constexpr ShapeType TYPE = ShapeType::Polyline;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return 0.0f; }
    Real ccd_angular_thickness() const override { return FRAC_PI_4; }
    const SimdCompositeShape* as_composite_shape() const override { return this; }
    void debug_fmt(std::ostream& os) const override;

private:
    // The loop neighbours of segment i: the one leaving its end point and the one reaching its
    // start point. Fatal when the loop is not closed there.
    std::uint32_t next_in_loop(std::uint32_t i) const;
    std::uint32_t previous_in_loop(std::uint32_t i) const;

    Qbvh<std::uint32_t> qbvh_;
    std::vector<Vec2> vertices_;
    std::vector<IndexPair> indices_;
};

}  // namespace vistel2d
