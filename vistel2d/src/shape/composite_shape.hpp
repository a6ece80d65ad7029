#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/utils/function_ref.hpp"

namespace vistel2d {

// Receives one part of a composite shape: its pose in the composite's frame (null means the
// identity), the part, and the part's normal constraints (null means none). The references are
// valid only during the call.
using PartCallback =
    FunctionRef<void(const Iso2* part_pose, const Shape& part, const NormalConstraints* normal_constraints)>;

// A shape made of parts with u32 ids and a four-way tree over the parts' boxes. Queries walk the
// tree and ask for the parts they reach by id.
class SimdCompositeShape {
public:
    // The typed view of a composite seen through this interface (see `TypedSimdCompositeShape`).
    using PartId = std::uint32_t;
    using PartShape = Shape;

    virtual ~SimdCompositeShape() = default;

    // Calls `callback` at most once, synchronously, with part `part_id`. What an id that names
    // no part does is each implementor's rule (skipped, or a fatal index error).
    virtual void map_part_at(std::uint32_t part_id, PartCallback callback) const = 0;
    // The tree over the part ids; the leaf box of part i is part i's box in the composite's frame.
    virtual const Qbvh<std::uint32_t>& qbvh() const = 0;

    // The typed view. Composite shapes with a concrete part type hide `PartShape` and
    // `map_typed_part_at` with their own, resolved at compile time.
    const Qbvh<std::uint32_t>& typed_qbvh() const { return qbvh(); }
    template <class F>
    void map_typed_part_at(std::uint32_t part_id, F&& callback) const {
        map_part_at(part_id, PartCallback(callback));
    }
    template <class F>
    void map_untyped_part_at(std::uint32_t part_id, F&& callback) const {
        map_part_at(part_id, PartCallback(callback));
    }

protected:
    SimdCompositeShape() = default;
    SimdCompositeShape(const SimdCompositeShape&) = default;
    SimdCompositeShape& operator=(const SimdCompositeShape&) = default;
};

// Static interface of anything queried as a composite: a composite shape with its concrete part
// type, a `SimdCompositeShape` reference (ids u32, parts as `Shape`), or the scene with colliders
// as parts. Callbacks receive (const Iso2* pose, const Part& part, const NormalConstraints*), with
// Part = `PartShape` for the typed form and `Shape` for the untyped one.
template <class S>
concept TypedSimdCompositeShape =
    QbvhData<typename S::PartId> && std::derived_from<typename S::PartShape, Shape> &&
    requires(const S& s, const typename S::PartId& id) {
        { s.typed_qbvh() } -> std::same_as<const Qbvh<typename S::PartId>&>;
        s.map_typed_part_at(id, [](const Iso2*, const typename S::PartShape&, const NormalConstraints*) {});
        s.map_untyped_part_at(id, [](const Iso2*, const Shape&, const NormalConstraints*) {});
    };

static_assert(TypedSimdCompositeShape<SimdCompositeShape>);

// What the projections of a composite shape answer when no part is met: a polyline without
// segments, a mesh whose triangles were all pruned, or a point at no finite distance from any
// part. There is no point of the shape to give, so the answer lies as far as can be, never
// inside: its distance to any finite point is +inf, and it never wins against a real part.
inline constexpr PointProjection NO_PART_PROJECTION{false, Vec2{REAL_MAX, REAL_MAX}};

// Walks the composite's tree best-first from its root with `visitor` and the cost bound; the
// best lane result (or the one the visitor stopped with), none when no part was met strictly
// within the bound.
template <TypedSimdCompositeShape S, class Visitor>
std::optional<typename Visitor::Result> best_first_on_composite(const S& shape, Visitor visitor,
                                                               Real cost_bound = REAL_MAX) {
    auto best = shape.typed_qbvh().traverse_best_first_node(visitor, 0, cost_bound);
    if (!best) return std::nullopt;
    return std::move(best->second);
}

}  // namespace vistel2d
