#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "vistel2d/src/bounding_volume/bounding_sphere.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/query/nonlinear_rigid_motion.hpp"
#include "vistel2d/src/query/nonlinear_shape_cast.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/query/visitors/composite_shape_shape_common.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/utils/result.hpp"

// The nonlinear shape cast of a composite shape (shape 1, under motion 1) and any shape (shape 2,
// under motion 2) over [start time, end time]: the earliest hit of a part, through the dispatcher
// `D` (`cast_shapes_nonlinear(motion1, shape1, motion2, shape2, start, end, stop_at_penetration)`
// → `Result<std::optional<ShapeCastHit>>`; its `closest_points` also bounds the nodes). Parts that
// answer `Unsupported` are skipped.

namespace vistel2d {

// Best-first over the times at which a ball around each lane box, moving with the composite, meets
// the bounding sphere of shape 2. Witness 1 and normal 1 of a result are in the composite's frame.
template <class D, TypedSimdCompositeShape S>
class NonlinearTOICompositeShapeShapeBestFirstVisitor {
public:
    using Result = std::pair<typename S::PartId, ShapeCastHit>;

    NonlinearTOICompositeShapeShapeBestFirstVisitor(const D& dispatcher, const NonlinearRigidMotion& motion1,
                                                    const S& g1, const NonlinearRigidMotion& motion2,
                                                    const Shape& g2, Real start_time, Real end_time,
                                                    bool stop_at_penetration)
        : dispatcher_(dispatcher),
          motion1_(motion1),
          motion2_(motion2),
          g1_(g1),
          g2_(g2),
          sphere2_(g2.compute_local_bounding_sphere()),
          start_time_(start_time),
          end_time_(end_time),
          stop_at_penetration_(stop_at_penetration) {}

    SimdBestFirstVisitOutcome<Result> visit(Real best_cost, const SimdAabb& bv,
                                            const LeafDataView<typename S::PartId>* data) {
        // The ball of a lane is centred on its box with the box's whole diagonal as radius.
        const std::array<Real, 4> cx = bv.center().x.to_array();
        const std::array<Real, 4> cy = bv.center().y.to_array();
        const std::array<Real, 4> radii = bv.radius().to_array();
        // An empty lane (an inverted box) leads nowhere and is not cast.
        const std::uint32_t valid = bv.mins.x.simd_le(bv.maxs.x).bitmask();
        const NonlinearRigidMotion ball_motion2 = motion2_.prepend_translation(sphere2_.center);
        const Ball ball2(sphere2_.radius);

        std::array<Real, 4> ball_times{};
        std::uint32_t lanes = 0;
        for (int k = 0; k < 4; ++k) {
            if (((valid >> k) & 1u) == 0 || (data != nullptr && (*data)[k] == nullptr)) continue;
            const Ball ball1(radii[k]);
            const std::optional<ShapeCastHit> hit = cast_shapes_nonlinear_support_map_support_map(
                dispatcher_, motion1_.prepend_translation({cx[k], cy[k]}), ball1, ball1, ball_motion2, ball2, ball2,
                start_time_, end_time_, NonlinearShapeCastMode::stop_at_penetration());
            if (!hit) continue;
            ball_times[k] = hit->time_of_impact;
            if (hit->time_of_impact < best_cost) lanes |= 1u << k;
        }
        if (data == nullptr) {
            return SimdBestFirstVisitOutcome<Result>::continue_with(
                SimdReal::from_array(ball_times),
                SimdBool::from_array({(lanes & 1u) != 0, (lanes & 2u) != 0, (lanes & 4u) != 0, (lanes & 8u) != 0}));
        }
        return answer_leaf_lanes<Result>(*data, lanes, [&](const typename S::PartId& id) {
            std::optional<ShapeCastHit> part_hit;
            g1_.map_untyped_part_at(id, [&](const Iso2* part_pose, const Shape& part, const NormalConstraints*) {
                const NonlinearRigidMotion part_motion = part_pose != nullptr ? motion1_.prepend(*part_pose) : motion1_;
                const vistel2d::Result<std::optional<ShapeCastHit>> h = dispatcher_.cast_shapes_nonlinear(
                    part_motion, part, motion2_, g2_, start_time_, end_time_, stop_at_penetration_);
                if (h.is_unsupported() || !*h) return;
                part_hit = part_pose != nullptr ? (*h)->transform1_by(*part_pose) : **h;
            });
            if (!part_hit) return LeafLaneAnswer<Result>::none();
            return LeafLaneAnswer<Result>::offer(part_hit->time_of_impact, Result{id, *part_hit});
        });
    }

private:
    const D& dispatcher_;
    NonlinearRigidMotion motion1_;
    NonlinearRigidMotion motion2_;
    const S& g1_;
    const Shape& g2_;
    BoundingSphere sphere2_;
    Real start_time_;
    Real end_time_;
    bool stop_at_penetration_;
};

// None for a composite without parts.
template <class D, TypedSimdCompositeShape S>
std::optional<ShapeCastHit> cast_shapes_nonlinear_composite_shape_shape(const D& dispatcher,
                                                                        const NonlinearRigidMotion& motion1,
                                                                        const S& g1,
                                                                        const NonlinearRigidMotion& motion2,
                                                                        const Shape& g2, Real start_time,
                                                                        Real end_time, bool stop_at_penetration) {
    NonlinearTOICompositeShapeShapeBestFirstVisitor<D, S> visitor(dispatcher, motion1, g1, motion2, g2, start_time,
                                                                  end_time, stop_at_penetration);
    auto best = g1.typed_qbvh().traverse_best_first_node(visitor, 0, REAL_MAX);
    if (best) return best->second.second;
    return std::nullopt;
}

}  // namespace vistel2d
