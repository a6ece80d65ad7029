#pragma once

#include <cstdint>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// A length setting of the character controller: a multiple of one of the character's dimensions,
// or a plain length.
struct CharacterDistance {
    enum class Kind : std::uint8_t { Relative = 0, Absolute = 1 };

    Kind kind = Kind::Relative;
    Real value = 0.0f;

    static constexpr CharacterDistance relative(Real x) { return {Kind::Relative, x}; }
    static constexpr CharacterDistance absolute(Real x) { return {Kind::Absolute, x}; }

    // The length for a character whose relevant dimension is `dimension`.
    constexpr Real eval(Real dimension) const { return kind == Kind::Relative ? value * dimension : value; }

    constexpr bool operator==(const CharacterDistance&) const = default;
};

// How the character climbs small stairs. There are no defaults: the caller says what a stair is.
struct StepUpSettings {
    // The highest step climbed; relative to the character's height.
    CharacterDistance max_height{};
    // The free room needed on top of the step; relative to the character's width.
    CharacterDistance min_width{};
    // Whether the character may step onto colliders of dynamic bodies.
    bool onto_dynamic = false;

    constexpr bool operator==(const StepUpSettings&) const = default;
};

}  // namespace dravik2d
