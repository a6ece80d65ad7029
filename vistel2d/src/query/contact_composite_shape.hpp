#pragma once

#include <optional>

#include "vistel2d/src/partitioning/bounding_volume_intersections_visitor.hpp"
#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/visitors/composite_shape_shape_common.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/utils/result.hpp"

// The contact of a composite shape and any shape: of the parts whose boxes come within the
// prediction of the other shape's box, the one with the smallest contact distance, found through
// the dispatcher `D` (`contact(pos12, shape1, shape2, prediction)` → `Result<std::optional<Contact>>`).
// Parts that answer `Unsupported` have no contact. Of equal distances the part met first stays.

namespace vistel2d {

// Shape 1 is the composite; point 1 and normal 1 are in its frame. A negative prediction is fatal.
template <class D, TypedSimdCompositeShape S>
std::optional<Contact> contact_composite_shape_shape(const D& dispatcher, const Iso2& pos12, const S& g1,
                                                     const Shape& g2, Real prediction) {
    const Aabb aabb2 = g2.compute_aabb(pos12).loosened(prediction);
    std::optional<Contact> best;
    auto on_part = [&](const typename S::PartId& id) {
        g1.map_untyped_part_at(id, [&](const Iso2* part_pose, const Shape& part, const NormalConstraints*) {
            const Result<std::optional<Contact>> c =
                dispatcher.contact(pos12_in_part(part_pose, pos12), part, g2, prediction);
            if (c.is_unsupported() || !*c) return;
            if (best && !((*c)->dist < best->dist)) return;
            best = **c;
            if (part_pose != nullptr) best->transform1_by_mut(*part_pose);
        });
        return true;
    };
    BoundingVolumeIntersectionsVisitor<decltype(on_part)> visitor(aabb2, on_part);
    g1.typed_qbvh().traverse_depth_first_node(visitor, 0);
    return best;
}

// The same with the composite shape second; the contact comes back in the caller's order.
template <class D, TypedSimdCompositeShape S>
std::optional<Contact> contact_shape_composite_shape(const D& dispatcher, const Iso2& pos12, const Shape& g1,
                                                     const S& g2, Real prediction) {
    const std::optional<Contact> c = contact_composite_shape_shape(dispatcher, pos12.inverse(), g2, g1, prediction);
    if (c) return c->swapped();
    return std::nullopt;
}

}  // namespace vistel2d
