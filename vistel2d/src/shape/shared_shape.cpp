/*
 * Implements the reference counting of SharedShape and its factories. A handle points at one block
 * holding atomic strong and weak counts and the shape pointer. Copies raise the strong count, and
 * release lowers it, destroys the shape at zero and frees the block once the weak count also falls
 * to zero. make_mut clones the shape into a fresh block whenever another handle may share it.
 * Factories build the shape inside the block's own allocation, while the unique_ptr constructor
 * and the polygon helpers wrap a separately allocated shape.
 */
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

namespace vistel2d {

SharedShape::SharedShape(std::unique_ptr<Shape> shape) {
    // The check comes before any allocation, so a null shape leaves nothing behind.
    if (!shape) fatal("A shared shape needs a shape.");
    block_ = new (::operator new(sizeof(Block))) Block{};
    // shape_inline stays false, so release frees this shape with delete.
    block_->shape = shape.release();
}

SharedShape::SharedShape(const SharedShape& o) noexcept : block_(o.block_) {
    // A relaxed increment is enough: the source handle already holds a reference, so the count
    // cannot reach zero meanwhile.
    block_->strong.fetch_add(1, std::memory_order_relaxed);
}

SharedShape& SharedShape::operator=(const SharedShape& o) noexcept {
    // Handles already on one block change nothing; otherwise the incoming block is counted before
    // the old one is released.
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
        // The source keeps a null block, which release skips.
        o.block_ = nullptr;
    }
    return *this;
}

void SharedShape::release() noexcept {
    if (block_ == nullptr) return;
    // The last owner must see every other owner's writes before the shape is destroyed, hence
    // acq_rel.
    if (block_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // An inline shape shares the block's allocation, so only its destructor runs; a separate
        // shape is deleted together with its memory.
        if (block_->shape_inline) {
            std::destroy_at(block_->shape);
        } else {
            delete block_->shape;
        }
        // The strong references together hold one weak reference.
        if (block_->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The block came from ::operator new, so it is destroyed in place and its raw memory
            // freed.
            std::destroy_at(block_);
            ::operator delete(block_);
        }
    }
    block_ = nullptr;
}

bool SharedShape::is_unique() const {
    // Take the weak count as a lock (1 → max) so no weak reference can appear while the
    // strong count is read.
    std::uint32_t expected = 1;
    // The exchange fails, giving false, whenever a weak reference exists (weak above 1) or another
    // call holds the lock.
    if (!block_->weak.compare_exchange_strong(expected, UINT32_MAX, std::memory_order_acquire,
                                              std::memory_order_relaxed))
        return false;
    bool unique = block_->strong.load(std::memory_order_acquire) == 1;
    // Storing 1 again releases the lock.
    block_->weak.store(1, std::memory_order_release);
    return unique;
}

Shape& SharedShape::make_mut() {
    if (!is_unique()) {
        // The clone goes into a new, non-inline block; the move assignment drops this handle's
        // reference, and the old block stays with its other owners.
        SharedShape copy(block_->shape->clone_dyn());
        *this = std::move(copy);
    }
    return *block_->shape;
}

// Each factory builds the shape in the same allocation as the counts, through make.
SharedShape SharedShape::ball(Real radius) { return make<Ball>(radius); }

SharedShape SharedShape::cuboid(Real hx, Real hy) { return make<Cuboid>(Vec2{hx, hy}); }

SharedShape SharedShape::capsule(Vec2 a, Vec2 b, Real radius) {
    return make<Capsule>(a, b, radius);
}

SharedShape SharedShape::capsule_x(Real half_height, Real radius) {
    return make<Capsule>(Capsule::new_x(half_height, radius));
}

SharedShape SharedShape::capsule_y(Real half_height, Real radius) {
    return make<Capsule>(Capsule::new_y(half_height, radius));
}

SharedShape SharedShape::segment(Vec2 a, Vec2 b) { return make<Segment>(a, b); }

SharedShape SharedShape::triangle(Vec2 a, Vec2 b, Vec2 c) { return make<Triangle>(a, b, c); }
SharedShape SharedShape::halfspace(Vec2 outward_normal) {
    return make<HalfSpace>(outward_normal);
}

SharedShape SharedShape::round_cuboid(Real hx, Real hy, Real border_radius) {
    return make<RoundCuboid>(Cuboid(Vec2{hx, hy}), border_radius);
}

SharedShape SharedShape::round_triangle(Vec2 a, Vec2 b, Vec2 c, Real border_radius) {
    return make<RoundTriangle>(Triangle(a, b, c), border_radius);
}

namespace {

// An empty polygon gives nothing before any block is allocated; otherwise the polygon moves into a
// separately allocated shape.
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
    return make<Polyline>(std::move(vertices), std::move(indices));
}

SharedShape SharedShape::heightfield(std::vector<Real> heights, Vec2 scale) {
    return make<HeightField>(std::move(heights), scale);
}

SharedShape SharedShape::compound(std::vector<std::pair<Iso2, SharedShape>> shapes) {
    return make<Compound>(std::move(shapes));
}

SharedShape SharedShape::trimesh(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices) {
    // The plain mesh is the flagged form with no flag set.
    return trimesh_with_flags(std::move(vertices), std::move(indices), TriMeshFlags::empty());
}

SharedShape SharedShape::trimesh_with_flags(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices,
                                            TriMeshFlags flags) {
    return make<TriMesh>(TriMesh::with_flags(std::move(vertices), std::move(indices), flags));
}

std::ostream& operator<<(std::ostream& os, const SharedShape& s) {
    // Uses the TypedShape printer, e.g. SharedShape(Triangle(Triangle { a: …, b: …, c: … })).
    return os << "SharedShape(" << s->as_typed_shape() << ")";
}

}  // namespace vistel2d
