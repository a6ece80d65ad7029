/*
 * Turns a collider's mass choice into mass properties for a shape: Density asks the shape, Mass
 * rescales the unit-density result, Explicit returns the stored record. Zero density or mass
 * yields zero without querying the shape.
 */
#include "dravik2d/src/geometry/collider_mass_props.hpp"

#include <cmath>

namespace dravik2d {

MassProperties ColliderMassProps::mass_properties(const vistel2d::Shape& shape) const {
    switch (kind) {
        case Kind::Density:
            if (value == 0.0f) return MassProperties::zero();
            return shape.mass_properties(value);
        case Kind::Mass: {
            if (value == 0.0f) return MassProperties::zero();
            // The unit-density inertia scaled to the requested mass: I·m/M₁, about the same centre.
            MassProperties props = shape.mass_properties(1.0f);
            const Real unit_mass_sqrt = props.inverse_mass == 0.0f ? 0.0f : std::sqrt(1.0f / props.inverse_mass);
            // Example: unit mass 4 and requested mass 1 give a factor of √1·√4 = 2 on the square
            // root, so the inverse inertia is ×4 and the inertia ÷4, matching I·1/4.
            props.inverse_angular_inertia_sqrt =
                std::sqrt(1.0f / value) * unit_mass_sqrt * props.inverse_angular_inertia_sqrt;
            props.inverse_mass = 1.0f / value;
            return props;
        }
        case Kind::Explicit: return explicit_props;
    }
    return explicit_props;
}

}  // namespace dravik2d
