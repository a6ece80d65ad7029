#pragma once

#include <cmath>

#include "vistel2d/src/math/iso2.hpp"

namespace vistel2d {

// A shape that translates at a constant velocity while it turns at a constant rate about a fixed
// point of its own frame.
struct NonlinearRigidMotion {
    Iso2 start{};        // pose at time 0
    Vec2 local_center{};  // centre of rotation, shape frame
    Vec2 linvel{};
    Real angvel = 0.0f;  // radians per time unit

    static constexpr NonlinearRigidMotion identity() { return {}; }
    static constexpr NonlinearRigidMotion constant_position(const Iso2& pose) { return {pose, {}, {}, 0.0f}; }

    Iso2 position_at_time(Real t) const {
        const Vec2 c = start.transform_point(local_center);
        const Real angle = angvel * t;
        const Rot2 turn = Rot2::from_angle(angle);
        return {turn * start.rotation, c + linvel * t + turn * (start.translation - c)};
    }

    // Stays where it is at time t.
    void freeze(Real t) {
        start = position_at_time(t);
        linvel = Vec2::zeros();
        angvel = 0.0f;
    }

    // The same motion seen after `iso`: the world centre of rotation does not move.
    NonlinearRigidMotion append(const Iso2& iso) const {
        const Iso2 s = iso * start;
        return {s, s.inverse_transform_point(start.transform_point(local_center)), linvel, angvel};
    }
    NonlinearRigidMotion append_translation(Vec2 v) const {
        return {{start.rotation, start.translation + v},
                local_center - start.rotation.inverse_transform_vector(v),
                linvel,
                angvel};
    }

    // The motion of a frame placed at `iso` in the moving one, e.g. a collider on its body.
    NonlinearRigidMotion prepend(const Iso2& iso) const {
        const Iso2 s = start * iso;
        return {s, s.inverse_transform_point(start.transform_point(local_center)), linvel, angvel};
    }
    NonlinearRigidMotion prepend_translation(Vec2 v) const {
        return {start * Iso2::from_translation(v), local_center - v, linvel, angvel};
    }

    constexpr bool operator==(const NonlinearRigidMotion&) const = default;
};

}  // namespace vistel2d
