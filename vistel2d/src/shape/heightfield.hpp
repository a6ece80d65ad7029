#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "vistel2d/src/shape/segment.hpp"

namespace vistel2d {

// A row of heights sampled at regular intervals along x and joined by segments, each of which can
// be removed to leave a gap. The field spans x from −sx/2 to sx/2; with n heights, cell i holds
// the segment from height i to height i + 1. Cells are found from x by quantization, not a tree.
class HeightField final : public Shape {
public:
    // The present segments in cell order, as values.
    class SegmentRange {
    public:
        class Iterator {
        public:
            using value_type = Segment;
            using reference = Segment;
            using pointer = void;
            using difference_type = std::ptrdiff_t;
            using iterator_category = std::input_iterator_tag;

            Iterator() = default;
            Iterator(const HeightField* field, std::uint32_t cell) : field_(field), cell_(cell) { skip_removed(); }
            Segment operator*() const { return *field_->segment_at(cell_); }
            Iterator& operator++() {
                ++cell_;
                skip_removed();
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++*this;
                return before;
            }
            bool operator==(const Iterator& o) const { return cell_ == o.cell_; }

        private:
            void skip_removed() {
                while (cell_ < field_->num_cells() && field_->is_segment_removed(cell_)) ++cell_;
            }
            const HeightField* field_ = nullptr;
            std::uint32_t cell_ = 0;
        };

        explicit SegmentRange(const HeightField* field) : field_(field) {}
        Iterator begin() const { return {field_, 0}; }
        Iterator end() const { return {field_, field_->num_cells()}; }

    private:
        const HeightField* field_;
    };

    // Fewer than two heights is fatal. Every segment starts present.
    HeightField(std::vector<Real> heights, Vec2 scale);

    std::uint32_t num_cells() const { return static_cast<std::uint32_t>(heights_.size() - 1); }
    Real unit_cell_width() const { return 1.0f / (static_cast<Real>(heights_.size()) + -1.0f); }
    Real cell_width() const { return unit_cell_width() * scale_.x; }

    const std::vector<Real>& heights() const { return heights_; }
    const std::vector<bool>& status() const { return status_; }
    Vec2 scale() const { return scale_; }
    const Aabb& local_aabb() const { return aabb_; }

    // Nothing for a cell out of range or a removed segment.
    std::optional<Segment> segment_at(std::uint32_t i) const;
    SegmentRange segments() const { return SegmentRange(this); }
    // i must be a cell index.
    bool is_segment_removed(std::uint32_t i) const;
    void set_segment_removed(std::uint32_t i, bool removed);

    // The cell below a point; nothing outside the field's x range.
    std::optional<std::uint32_t> cell_at_point(Vec2 p) const;
    // Where the vertical line through p meets the line of its cell's segment; nothing outside the
    // x range or over a removed segment.
    std::optional<Real> height_at_point(Vec2 p) const;
    // Quantization of an unscaled x (x/sx) to cells; NaN or a value not above 0 gives 0.
    std::uint32_t quantize_floor(Real u, Real cell_size) const;
    std::uint32_t quantize_ceil(Real u, Real cell_size) const;
    // The cells [first, last) under the box's x range, unclamped.
    std::pair<std::int64_t, std::int64_t> unclamped_elements_range_in_local_aabb(const Aabb& box) const;

    // Calls callback(i, segment i) for the present segments whose cell lies under the box (local
    // frame) and whose heights are not both above or both below it, in ascending order.
    template <class F>
    void map_elements_in_local_aabb(const Aabb& box, F&& callback) const;

    HeightField scaled(Vec2 factor) &&;
    // The box is recomputed from the heights, so a negative or zero factor keeps it valid.
    void set_scale(Vec2 new_scale);

    // Vertices and index pairs of the present segments; consecutive present segments share their
    // common vertex when the two computations of it agree.
    std::pair<std::vector<Vec2>, std::vector<std::array<std::uint32_t, 2>>> to_polyline() const;

    // The solid flag is ignored except by `distance_to_local_point`.
    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override;
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    std::optional<PointProjection> project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                     Real max_dist) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override {
        return {project_local_point(point, false), FeatureId::unknown()};
    }
    // A heightfield encloses no area.
    bool contains_local_point(Vec2) const override { return false; }

    Aabb compute_local_aabb() const override { return aabb_; }
    BoundingSphere compute_local_bounding_sphere() const override {
        return {aabb_.center(), aabb_.half_extents().norm()};
    }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<HeightField>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t) const override {
        return std::make_unique<HeightField>(HeightField(*this).scaled(scale));
    }
    Aabb compute_aabb(const Iso2& pose) const override { return aabb_.transform_by(pose); }
    MassProperties mass_properties(Real) const override { return MassProperties::zero(); }
    static constexpr ShapeType TYPE = ShapeType::HeightField;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return 0.0f; }
    Real ccd_angular_thickness() const override { return FRAC_PI_4; }
    void debug_fmt(std::ostream& os) const override;

private:
    // The segment of cell i, present or not.
    Segment cell_segment(std::uint32_t i) const;
    // [lo, hi] divided by s, in increasing order whatever the sign of s.
    static std::pair<Real, Real> unscaled_range(Real lo, Real hi, Real s);
    // Whether heights i and i + 1 both lie above or both below [lo, hi] (unscaled).
    bool cell_outside_heights(std::uint32_t i, Real lo, Real hi) const {
        const Real h0 = heights_[i];
        const Real h1 = heights_[i + 1];
        return (h0 > hi && h1 > hi) || (h0 < lo && h1 < lo);
    }
    void update_aabb();

    std::vector<Real> heights_;
    std::vector<bool> status_;
    Vec2 scale_;
    Aabb aabb_ = Aabb::new_invalid();
};

template <class F>
void HeightField::map_elements_in_local_aabb(const Aabb& box, F&& callback) const {
    // With a negative scale the box's ends swap in unscaled coordinates.
    const auto [u0, u1] = unscaled_range(box.mins.x, box.maxs.x, scale_.x);
    if (u0 > 0.5f || u1 < -0.5f) return;
    const auto [y0, y1] = unscaled_range(box.mins.y, box.maxs.y, scale_.y);
    const Real h = unit_cell_width();
    const std::uint32_t last = quantize_ceil(u1, h);
    for (std::uint32_t i = quantize_floor(u0, h); i < last; ++i) {
        if (!status_[i] || cell_outside_heights(i, y0, y1)) continue;
        const Segment segment = cell_segment(i);
        callback(i, segment);
    }
}

}  // namespace vistel2d
