#pragma once

#include <optional>

#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/nonlinear_rigid_motion.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/utils/result.hpp"

namespace vistel2d {

// The pairwise queries of two shapes: shape 2 stands in shape 1's frame at `pos12`, and the
// answers are in the frames of their shapes. A pair without an algorithm answers `Unsupported`.
// The composite-shape algorithms call the dispatcher back for each pair of parts.
class QueryDispatcher {
public:
    virtual ~QueryDispatcher() = default;

    // Touching shapes intersect.
    virtual Result<bool> intersection_test(const Iso2& pos12, const Shape& shape1, const Shape& shape2) const = 0;
    // 0 for touching or overlapping shapes.
    virtual Result<Real> distance(const Iso2& pos12, const Shape& shape1, const Shape& shape2) const = 0;
    // The closest or deepest pair of points, none beyond `prediction`.
    virtual Result<std::optional<Contact>> contact(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                                   Real prediction) const = 0;
    virtual Result<ClosestPoints> closest_points(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                                 Real max_dist) const = 0;
    // The first time at which shape 2, moving at `vel12` (shape 1's frame) relative to shape 1,
    // touches it.
    virtual Result<std::optional<ShapeCastHit>> cast_shapes(const Iso2& pos12, Vec2 vel12, const Shape& shape1,
                                                            const Shape& shape2, ShapeCastSettings settings) const = 0;
    // The first time within [start_time, end_time] at which two shapes, each translating and
    // turning, touch.
    virtual Result<std::optional<ShapeCastHit>> cast_shapes_nonlinear(const NonlinearRigidMotion& motion1,
                                                                      const Shape& shape1,
                                                                      const NonlinearRigidMotion& motion2,
                                                                      const Shape& shape2, Real start_time,
                                                                      Real end_time,
                                                                      bool stop_at_penetration) const = 0;

protected:
    QueryDispatcher() = default;
    QueryDispatcher(const QueryDispatcher&) = default;
    QueryDispatcher& operator=(const QueryDispatcher&) = default;
};

// The stateless dispatcher that picks this library's algorithm from the kinds of the two shapes;
// for each query the first matching rule wins. Its manifold part,
// `DefaultPersistentQueryDispatcher`, derives from it.
//
// The interfaces are inherited virtually so that the manifold dispatchers can extend both the
// interface and this implementation.
class DefaultQueryDispatcher : public virtual QueryDispatcher {
public:
    DefaultQueryDispatcher() = default;

    Result<bool> intersection_test(const Iso2& pos12, const Shape& shape1, const Shape& shape2) const override;
    Result<Real> distance(const Iso2& pos12, const Shape& shape1, const Shape& shape2) const override;
    Result<std::optional<Contact>> contact(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                           Real prediction) const override;
    // A negative maximum distance is fatal.
    Result<ClosestPoints> closest_points(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                         Real max_dist) const override;
    Result<std::optional<ShapeCastHit>> cast_shapes(const Iso2& pos12, Vec2 vel12, const Shape& shape1,
                                                    const Shape& shape2, ShapeCastSettings settings) const override;
    Result<std::optional<ShapeCastHit>> cast_shapes_nonlinear(const NonlinearRigidMotion& motion1,
                                                              const Shape& shape1,
                                                              const NonlinearRigidMotion& motion2,
                                                              const Shape& shape2, Real start_time, Real end_time,
                                                              bool stop_at_penetration) const override;
};

}  // namespace vistel2d
