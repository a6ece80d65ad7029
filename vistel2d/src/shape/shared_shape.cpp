#include "vistel2d/src/shape/shared_shape.hpp"

#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/src/transformation/vhacd/vhacd.hpp"

namespace vistel2d {

SharedShape::SharedShape(std::unique_ptr<Shape> shape) : block_(new Block{}) {
    if (!shape) fatal("A shared shape needs a shape.");
    block_->shape = std::move(shape);
}

SharedShape::SharedShape(const SharedShape& o) noexcept : block_(o.block_) {
    block_->strong.fetch_add(1, std::memory_order_relaxed);
}

SharedShape& SharedShape::operator=(const SharedShape& o) noexcept {
    if (block_ != o.block_) {
        o.block_->strong.fetch_add(1, std::memory_order_relaxed);
        release();
        block_ = o.block_;
    }
    return *this;
}

SharedShape& SharedShape::operator=(SharedShape&& o) noexcept {
    if (this != &o) {
        release();
        block_ = o.block_;
        o.block_ = nullptr;
    }
    return *this;
}

void SharedShape::release() noexcept {
    if (block_ == nullptr) return;
    if (block_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->shape.reset();
        // The strong references together hold one weak reference.
        if (block_->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    }
    block_ = nullptr;
}

bool SharedShape::is_unique() const {
    // Take the weak count as a lock (1 → max) so no weak reference can appear while the
    // strong count is read.
    std::uint32_t expected = 1;
    if (!block_->weak.compare_exchange_strong(expected, UINT32_MAX, std::memory_order_acquire,
                                              std::memory_order_relaxed))
        return false;
    bool unique = block_->strong.load(std::memory_order_acquire) == 1;
    block_->weak.store(1, std::memory_order_release);
    return unique;
}

Shape& SharedShape::make_mut() {
    if (!is_unique()) {
        SharedShape copy(block_->shape->clone_dyn());
        *this = std::move(copy);
    }
    return *block_->shape;
}

SharedShape SharedShape::ball(Real radius) { return SharedShape(std::make_unique<Ball>(radius)); }

SharedShape SharedShape::cuboid(Real hx, Real hy) { return SharedShape(std::make_unique<Cuboid>(Vec2{hx, hy})); }

SharedShape SharedShape::capsule(Vec2 a, Vec2 b, Real radius) {
    return SharedShape(std::make_unique<Capsule>(a, b, radius));
}

SharedShape SharedShape::capsule_x(Real half_height, Real radius) {
    return SharedShape(std::make_unique<Capsule>(Capsule::new_x(half_height, radius)));
}

SharedShape SharedShape::capsule_y(Real half_height, Real radius) {
    return SharedShape(std::make_unique<Capsule>(Capsule::new_y(half_height, radius)));
}

SharedShape SharedShape::segment(Vec2 a, Vec2 b) { return SharedShape(std::make_unique<Segment>(a, b)); }

SharedShape SharedShape::triangle(Vec2 a, Vec2 b, Vec2 c) { return SharedShape(std::make_unique<Triangle>(a, b, c)); }
SharedShape SharedShape::halfspace(Vec2 outward_normal) {
    return SharedShape(std::make_unique<HalfSpace>(outward_normal));
}

SharedShape SharedShape::round_cuboid(Real hx, Real hy, Real border_radius) {
    return SharedShape(std::make_unique<RoundCuboid>(Cuboid(Vec2{hx, hy}), border_radius));
}

SharedShape SharedShape::round_triangle(Vec2 a, Vec2 b, Vec2 c, Real border_radius) {
    return SharedShape(std::make_unique<RoundTriangle>(Triangle(a, b, c), border_radius));
}

namespace {

std::optional<SharedShape> share_polygon(std::optional<ConvexPolygon> poly) {
    if (!poly) return std::nullopt;
    return SharedShape(std::make_unique<ConvexPolygon>(std::move(*poly)));
}

std::optional<SharedShape> share_round_polygon(std::optional<ConvexPolygon> poly, Real border_radius) {
    if (!poly) return std::nullopt;
    return SharedShape(std::make_unique<RoundConvexPolygon>(std::move(*poly), border_radius));
}

}  // namespace

std::optional<SharedShape> SharedShape::convex_polyline(std::vector<Vec2> points) {
    return share_polygon(ConvexPolygon::from_convex_polyline(std::move(points)));
}

std::optional<SharedShape> SharedShape::round_convex_polyline(std::vector<Vec2> points, Real border_radius) {
    return share_round_polygon(ConvexPolygon::from_convex_polyline(std::move(points)), border_radius);
}

std::optional<SharedShape> SharedShape::convex_hull(std::span<const Vec2> points) {
    return share_polygon(ConvexPolygon::from_convex_hull(points));
}

std::optional<SharedShape> SharedShape::round_convex_hull(std::span<const Vec2> points, Real border_radius) {
    return share_round_polygon(ConvexPolygon::from_convex_hull(points), border_radius);
}

SharedShape SharedShape::polyline(std::vector<Vec2> vertices,
                                  std::optional<std::vector<std::array<std::uint32_t, 2>>> indices) {
    return SharedShape(std::make_unique<Polyline>(std::move(vertices), std::move(indices)));
}

SharedShape SharedShape::heightfield(std::vector<Real> heights, Vec2 scale) {
    return SharedShape(std::make_unique<HeightField>(std::move(heights), scale));
}

SharedShape SharedShape::compound(std::vector<std::pair<Iso2, SharedShape>> shapes) {
    return SharedShape(std::make_unique<Compound>(std::move(shapes)));
}

namespace {

// The decomposition's exact hulls that make valid convex polygons, in part order.
std::vector<ConvexPolygon> decomposition_pieces(std::span<const Vec2> vertices,
                                                std::span<const std::array<std::uint32_t, 2>> indices,
                                                const DecompositionParameters& params) {
    // Without a segment no cell maps to one, and the exact hulls could not be taken.
    if (vertices.empty() || indices.empty()) return {};
    const VHACD decomposition = VHACD::decompose(params, vertices, indices, true);
    std::vector<ConvexPolygon> pieces;
    for (std::vector<Vec2>& hull : decomposition.compute_exact_convex_hulls(vertices, indices)) {
        if (std::optional<ConvexPolygon> polygon = ConvexPolygon::from_convex_polyline(std::move(hull)))
            pieces.push_back(std::move(*polygon));
    }
    return pieces;
}

// A compound cannot be empty: no piece gives nothing.
template <class MakeShape>
std::optional<SharedShape> compound_of(std::vector<ConvexPolygon> pieces, MakeShape make_shape) {
    if (pieces.empty()) return std::nullopt;
    std::vector<std::pair<Iso2, SharedShape>> parts;
    parts.reserve(pieces.size());
    for (ConvexPolygon& piece : pieces) parts.emplace_back(Iso2::identity(), SharedShape(make_shape(std::move(piece))));
    return SharedShape::compound(std::move(parts));
}

}  // namespace

std::optional<SharedShape> SharedShape::convex_decomposition(std::span<const Vec2> vertices,
                                                             std::span<const std::array<std::uint32_t, 2>> indices) {
    return convex_decomposition_with_params(vertices, indices, DecompositionParameters{});
}

std::optional<SharedShape> SharedShape::round_convex_decomposition(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices, Real border_radius) {
    return round_convex_decomposition_with_params(vertices, indices, DecompositionParameters{}, border_radius);
}

std::optional<SharedShape> SharedShape::convex_decomposition_with_params(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
    const DecompositionParameters& params) {
    return compound_of(decomposition_pieces(vertices, indices, params),
                       [](ConvexPolygon piece) { return std::make_unique<ConvexPolygon>(std::move(piece)); });
}

std::optional<SharedShape> SharedShape::round_convex_decomposition_with_params(
    std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
    const DecompositionParameters& params, Real border_radius) {
    return compound_of(decomposition_pieces(vertices, indices, params), [border_radius](ConvexPolygon piece) {
        return std::make_unique<RoundConvexPolygon>(std::move(piece), border_radius);
    });
}

SharedShape SharedShape::trimesh(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices) {
    return trimesh_with_flags(std::move(vertices), std::move(indices), TriMeshFlags::empty());
}

SharedShape SharedShape::trimesh_with_flags(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices,
                                            TriMeshFlags flags) {
    return SharedShape(std::make_unique<TriMesh>(TriMesh::with_flags(std::move(vertices), std::move(indices), flags)));
}

std::ostream& operator<<(std::ostream& os, const SharedShape& s) {
    return os << "SharedShape(" << s->as_typed_shape() << ")";
}

}  // namespace vistel2d
