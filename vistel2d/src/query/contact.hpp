#pragma once

#include <optional>

#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/utils/result.hpp"

// Contact queries of convex pairs. Shape 1 stands in frame 1, shape 2 is placed in it by `pos12`.

namespace vistel2d {

class Ball;
class HalfSpace;
class Shape;

// The closest (or deepest) pair of points of two shapes.
struct Contact {
    Vec2 point1{};   // on shape 1, frame 1
    Vec2 point2{};   // on shape 2, frame 2
    Vec2 normal1{};  // outward unit normal of shape 1, frame 1, toward shape 2
    Vec2 normal2{};  // outward unit normal of shape 2, frame 2
    Real dist = 0.0f;  // along normal1: positive when apart, negative when penetrating

    // Moves side 1 by `pose`; side 2 is unchanged.
    void transform1_by_mut(const Iso2& pose) {
        point1 = pose.transform_point(point1);
        normal1 = pose.transform_vector(normal1);
    }

    // The same contact with the roles of the two shapes exchanged.
    constexpr Contact swapped() const { return {point2, point1, normal2, normal1, dist}; }

    constexpr bool operator==(const Contact&) const = default;
};

// GJK, then EPA when the shapes overlap. None beyond `prediction`.
std::optional<Contact> contact_support_map_support_map(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2,
                                                       Real prediction);

// The same search on the caller's simplex, seeded along `init_dir` when given (used unchanged).
// An overlap becomes `WitnessPoints` from EPA, or `BeyondMargin`((1, 0)) when EPA finds nothing.
GjkOutcome contact_support_map_support_map_with_params(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2,
                                                       Real prediction, VoronoiSimplex& simplex,
                                                       std::optional<Vec2> init_dir);

// Two discs. Coincident centres give the normal (1, 0).
std::optional<Contact> contact_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2, Real prediction);

// A disc against a convex shape through the shape's point projection, and the mirror order.
std::optional<Contact> contact_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2,
                                                      Real prediction);
std::optional<Contact> contact_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2,
                                                      Real prediction);

// A half-space against a support map, and the mirror order.
std::optional<Contact> contact_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1,
                                                     const SupportMap& shape2, Real prediction);
std::optional<Contact> contact_support_map_halfspace(const Iso2& pos12, const SupportMap& shape1,
                                                     const HalfSpace& halfspace2, Real prediction);

// The contact of two shapes standing at their world poses, found by the default dispatcher and
// given in the world frame.
Result<std::optional<Contact>> contact(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2,
                                       Real prediction);

}  // namespace vistel2d
