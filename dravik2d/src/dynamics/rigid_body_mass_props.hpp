#pragma once

#include <cstdint>
#include <span>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/locked_axes.hpp"
#include "dravik2d/src/utils/boxed_optional.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/vec2.hpp"

namespace dravik2d {

using vistel2d::Iso2;
using vistel2d::MassProperties;
using vistel2d::Real;
using vistel2d::Vec2;

// Mass added to a body on top of its colliders'.
struct RigidBodyAdditionalMassProps {
    enum class Kind : std::uint8_t {
        // A whole mass distribution, added as a rigid part.
        Explicit = 0,
        // A mass added without moving the centre of mass.
        Mass = 1,
    };

    Kind kind = Kind::Explicit;
    MassProperties mass_properties{};  // of `Explicit`
    Real mass = 0.0f;                  // of `Mass`

    static RigidBodyAdditionalMassProps explicit_props(const MassProperties& props) {
        return {Kind::Explicit, props, 0.0f};
    }
    static RigidBodyAdditionalMassProps with_mass(Real mass) { return {Kind::Mass, {}, mass}; }

    // Same kind and every number of its payload comparing equal (so NaN never does).
    bool operator==(const RigidBodyAdditionalMassProps& o) const {
        if (kind != o.kind) return false;
        return kind == Kind::Explicit ? mass_properties == o.mass_properties : mass == o.mass;
    }
};

// A body's mass in its own frame and as the solver sees it in the world.
struct RigidBodyMassProps {
    // Attached colliders plus additions, in the body frame.
    MassProperties local_mass_properties{};
    // `position` applied to the local centre of mass.
    Vec2 world_center_of_mass{};
    // Inverse mass per world axis, 0 on a locked axis.
    Vec2 effective_inverse_mass{};
    // Square root of the inverse angular inertia, 0 when rotation is locked.
    Real effective_inverse_inertia_sqrt = 0.0f;
    LockedAxes locked_axes{};
    // Seldom set: kept off the record, which holds a pointer for it.
    BoxedOptional<RigidBodyAdditionalMassProps> additional_mass_properties;

    static RigidBodyMassProps from_locked_axes(LockedAxes locked) {
        RigidBodyMassProps p;
        p.locked_axes = locked;
        return p;
    }
    static RigidBodyMassProps from_mass_properties(const MassProperties& local) {
        RigidBodyMassProps p;
        p.local_mass_properties = local;
        return p;
    }

    // 0 for an inverse mass of magnitude at most 1e-20.
    Real mass() const;
    // Per axis, 0 on a locked axis. Inline, as the next one: the step runs both over every body.
    Vec2 effective_mass() const { return {inv(effective_inverse_mass.x), inv(effective_inverse_mass.y)}; }
    Real effective_angular_inertia_sqrt() const;
    Real effective_angular_inertia() const;

    // Derives the world centre of mass and the effective inverses from the local mass
    // properties, the locks and the pose.
    void update_world_mass_properties(const Iso2& pose) {
        world_center_of_mass = local_mass_properties.world_com(pose);
        effective_inverse_mass = Vec2::repeat(local_mass_properties.inverse_mass);
        effective_inverse_inertia_sqrt = local_mass_properties.inverse_angular_inertia_sqrt;
        if (locked_axes.contains(LockedAxes::TRANSLATION_LOCKED_X)) effective_inverse_mass.x = 0.0f;
        if (locked_axes.contains(LockedAxes::TRANSLATION_LOCKED_Y)) effective_inverse_mass.y = 0.0f;
        if (locked_axes.contains(LockedAxes::ROTATION_LOCKED_Z)) effective_inverse_inertia_sqrt = 0.0f;
    }

    // Adds `additional_mass_properties` to the local mass properties: the last part of a
    // recomputation, once the attached colliders' contributions are summed.
    void apply_additional_mass_properties();
    // Recomputed from the attached colliders by geometry/collider_attachment.hpp.
};

}  // namespace dravik2d
