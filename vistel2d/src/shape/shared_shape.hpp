#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <ostream>
#include <span>
#include <vector>

#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/shape/trimesh_topology.hpp"

namespace vistel2d {

struct DecompositionParameters;

// Shared handle to one immutable shape, with atomic reference counts. Copying a handle shares
// the shape; `make_mut` detaches a shared handle onto a private copy before giving write access.
class SharedShape {
public:
    explicit SharedShape(std::unique_ptr<Shape> shape);
    SharedShape(const SharedShape& o) noexcept;
    SharedShape(SharedShape&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
    SharedShape& operator=(const SharedShape& o) noexcept;
    SharedShape& operator=(SharedShape&& o) noexcept;
    ~SharedShape() { release(); }

    static SharedShape ball(Real radius);
    static SharedShape cuboid(Real hx, Real hy);
    static SharedShape capsule(Vec2 a, Vec2 b, Real radius);
    // The segment from (−h, 0) to (h, 0).
    static SharedShape capsule_x(Real half_height, Real radius);
    // The segment from (0, −h) to (0, h).
    static SharedShape capsule_y(Real half_height, Real radius);
    static SharedShape segment(Vec2 a, Vec2 b);
    static SharedShape triangle(Vec2 a, Vec2 b, Vec2 c);
    static SharedShape halfspace(Vec2 outward_normal);
    static SharedShape round_cuboid(Real hx, Real hy, Real border_radius);
    static SharedShape round_triangle(Vec2 a, Vec2 b, Vec2 c, Real border_radius);
    // Nothing when the points do not make a valid convex polygon; nothing is allocated then.
    static std::optional<SharedShape> convex_polyline(std::vector<Vec2> points);
    static std::optional<SharedShape> round_convex_polyline(std::vector<Vec2> points, Real border_radius);
    // Nothing for fewer than two points, points all at one place, a point that is not finite,
    // or a hull that is not a valid polygon (all points on one line).
    static std::optional<SharedShape> convex_hull(std::span<const Vec2> points);
    static std::optional<SharedShape> round_convex_hull(std::span<const Vec2> points, Real border_radius);
    // Without index pairs every vertex is linked to the next one.
    static SharedShape polyline(std::vector<Vec2> vertices,
                                std::optional<std::vector<std::array<std::uint32_t, 2>>> indices = std::nullopt);
    static SharedShape heightfield(std::vector<Real> heights, Vec2 scale);
    // The parts are taken over in order.
    static SharedShape compound(std::vector<std::pair<Iso2, SharedShape>> shapes);
    // A compound of the convex pieces of the approximate convex decomposition of the closed polyline
    // (vertices and segment index pairs), each piece at the identity pose. Nothing when no piece is a
    // valid convex polygon, which includes no vertex or no segment. The four decompositions are
    // defined beside the decomposition itself, in
    // vistel2d/src/transformation/vhacd/shared_shape_decomposition.cpp.
    static std::optional<SharedShape> convex_decomposition(std::span<const Vec2> vertices,
                                                           std::span<const std::array<std::uint32_t, 2>> indices);
    static std::optional<SharedShape> round_convex_decomposition(std::span<const Vec2> vertices,
                                                                 std::span<const std::array<std::uint32_t, 2>> indices,
                                                                 Real border_radius);
    static std::optional<SharedShape> convex_decomposition_with_params(
        std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
        const DecompositionParameters& params);
    // Each piece inside a rounded shape with the border radius.
    static std::optional<SharedShape> round_convex_decomposition_with_params(
        std::span<const Vec2> vertices, std::span<const std::array<std::uint32_t, 2>> indices,
        const DecompositionParameters& params, Real border_radius);
    // A triangle mesh without flags; an empty triangle list is fatal.
    static SharedShape trimesh(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices);
    static SharedShape trimesh_with_flags(std::vector<Vec2> vertices, std::vector<TriangleIndices> indices,
                                          TriMeshFlags flags);

    const Shape& operator*() const { return *block_->shape; }
    const Shape* operator->() const { return block_->shape; }
    const Shape& get() const { return *block_->shape; }

    // Write access to the shape; copies it first when another handle refers to it.
    Shape& make_mut();

    std::uint32_t strong_count() const { return block_->strong.load(std::memory_order_acquire); }
    // Whether two handles share one shape.
    bool ptr_eq(const SharedShape& o) const { return block_ == o.block_; }

private:
    struct Block {
        std::atomic<std::uint32_t> strong{1};
        std::atomic<std::uint32_t> weak{1};
        Shape* shape = nullptr;
        // The shape sits in this block's own allocation, after the counts.
        bool shape_inline = false;
    };

    // The counts and a shape of type S in one allocation: one heap block per collider, not two.
    template <class S, class... Args>
    static SharedShape make(Args&&... args) {
        static_assert(alignof(S) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the block is only this aligned");
        constexpr std::size_t offset = (sizeof(Block) + alignof(S) - 1) / alignof(S) * alignof(S);
        void* raw = ::operator new(offset + sizeof(S));
        // Nothing is thrown here (the engine has no exceptions), so the block cannot leak.
        Block* block = new (raw) Block{};
        block->shape = new (static_cast<char*>(raw) + offset) S(std::forward<Args>(args)...);
        block->shape_inline = true;
        return SharedShape(block);
    }
    explicit SharedShape(Block* block) noexcept : block_(block) {}

    bool is_unique() const;
    void release() noexcept;

    Block* block_;
};

std::ostream& operator<<(std::ostream& os, const SharedShape& s);

}  // namespace vistel2d
