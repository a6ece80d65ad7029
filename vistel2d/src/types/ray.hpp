#pragma once

#include <optional>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/types/feature_id.hpp"

namespace vistel2d {

// A half-line. Times of impact are in units of the direction's length.
struct Ray {
    Vec2 origin{};
    Vec2 dir{};

    constexpr Vec2 point_at(Real t) const { return origin + dir * t; }
    // The same ray expressed in the frame of which `m` is the pose.
    constexpr Ray inverse_transform_by(const Iso2& m) const {
        return {m.inverse_transform_point(origin), m.inverse_transform_vector(dir)};
    }
    constexpr Ray transform_by(const Iso2& m) const { return {m.transform_point(origin), m.transform_vector(dir)}; }

    constexpr bool operator==(const Ray&) const = default;
};

// A ray hit: time of impact, surface normal (in the frame of the ray) and the feature hit.
struct RayHit {
    Real time_of_impact = 0.0f;
    Vec2 normal{};
    FeatureId feature = FeatureId::unknown();

    constexpr RayHit transform_by(const Iso2& m) const { return {time_of_impact, m.transform_vector(normal), feature}; }
    constexpr bool operator==(const RayHit&) const = default;
};

// The time of a hit, for the casts that only report times.
constexpr std::optional<Real> time_of_impact(const std::optional<RayHit>& hit) {
    if (!hit) return std::nullopt;
    return hit->time_of_impact;
}

}  // namespace vistel2d
