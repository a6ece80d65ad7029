#pragma once

#include <cstdint>

#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/shape/shape.hpp"

namespace dravik2d {

using vistel2d::MassProperties;
using vistel2d::Real;

// Where a collider's mass properties come from: its shape at a density, its shape rescaled to a
// mass, or a given record.
struct ColliderMassProps {
    enum class Kind : std::uint8_t { Density = 0, Mass = 1, Explicit = 2 };

    Kind kind = Kind::Density;
    // The density of `Density`, the mass of `Mass`.
    Real value = 1.0f;
    // The record of `Explicit`.
    MassProperties explicit_props{};

    static constexpr ColliderMassProps density(Real d) { return {Kind::Density, d, {}}; }
    static constexpr ColliderMassProps mass(Real m) { return {Kind::Mass, m, {}}; }
    static constexpr ColliderMassProps from(const MassProperties& props) { return {Kind::Explicit, 0.0f, props}; }

    // The mass properties of `shape` under this choice, in the shape's frame. A density or a mass
    // of exactly 0 gives zero mass properties.
    MassProperties mass_properties(const vistel2d::Shape& shape) const;
};

}  // namespace dravik2d
