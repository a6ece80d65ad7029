#pragma once

#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "dravik2d/src/dynamics/rigid_body_builder.hpp"
#include "vistel2d/src/mass_properties/mass_properties.hpp"

namespace dravik2d::test {

// A body of the given type whose local mass properties are set directly, as attached colliders
// would set them, with its world mass properties derived at `pose`.
inline RigidBody body_with_mass(Real mass, Real inertia, Vec2 local_com = {}, Iso2 pose = Iso2::identity(),
                                RigidBodyBuilder builder = RigidBodyBuilder::dynamic()) {
    builder.position = pose;
    RigidBody body = builder.build();
    body.mass_props.local_mass_properties = MassProperties::new_(local_com, mass, inertia);
    body.update_world_mass_properties();
    return body;
}

// A quarter turn, exactly.
inline constexpr Rot2 QUARTER_TURN{0.0f, 1.0f};

}  // namespace dravik2d::test
