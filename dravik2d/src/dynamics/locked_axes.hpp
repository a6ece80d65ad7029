/*
 * Defines a one-byte bit set of locked degrees of freedom: three translation bits, three rotation
 * bits, and two masks that each cover one group. The name table and the static constants carry the
 * same values, so a change to one must be copied to the other. update_world_mass_properties reads
 * only the X and Y translation bits and the Z rotation bit.
 */
#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// Degrees of freedom a body may not use. In the plane only TRANSLATION_LOCKED_X,
// TRANSLATION_LOCKED_Y and ROTATION_LOCKED_Z act; the other bits are kept and do nothing.
struct LockedAxes : vistel2d::FlagSet<LockedAxes, std::uint8_t> {
    static const LockedAxes TRANSLATION_LOCKED_X;
    static const LockedAxes TRANSLATION_LOCKED_Y;
    static const LockedAxes TRANSLATION_LOCKED_Z;
    // 0x07 is 0x01 | 0x02 | 0x04, and ROTATION_LOCKED is likewise 0x08 | 0x10 | 0x20 = 0x38.
    static const LockedAxes TRANSLATION_LOCKED;
    static const LockedAxes ROTATION_LOCKED_X;
    static const LockedAxes ROTATION_LOCKED_Y;
    static const LockedAxes ROTATION_LOCKED_Z;
    static const LockedAxes ROTATION_LOCKED;

    // Names every value, including the two group masks.
    static constexpr std::array<vistel2d::NamedFlag<std::uint8_t>, 8> NAMED_FLAGS{{
        {"TRANSLATION_LOCKED_X", 0x01},
        {"TRANSLATION_LOCKED_Y", 0x02},
        {"TRANSLATION_LOCKED_Z", 0x04},
        {"TRANSLATION_LOCKED", 0x07},
        {"ROTATION_LOCKED_X", 0x08},
        {"ROTATION_LOCKED_Y", 0x10},
        {"ROTATION_LOCKED_Z", 0x20},
        {"ROTATION_LOCKED", 0x38},
    }};
};

inline constexpr LockedAxes LockedAxes::TRANSLATION_LOCKED_X = LockedAxes::from_bits_retain(0x01);
inline constexpr LockedAxes LockedAxes::TRANSLATION_LOCKED_Y = LockedAxes::from_bits_retain(0x02);
inline constexpr LockedAxes LockedAxes::TRANSLATION_LOCKED_Z = LockedAxes::from_bits_retain(0x04);
inline constexpr LockedAxes LockedAxes::TRANSLATION_LOCKED = LockedAxes::from_bits_retain(0x07);
inline constexpr LockedAxes LockedAxes::ROTATION_LOCKED_X = LockedAxes::from_bits_retain(0x08);
inline constexpr LockedAxes LockedAxes::ROTATION_LOCKED_Y = LockedAxes::from_bits_retain(0x10);
inline constexpr LockedAxes LockedAxes::ROTATION_LOCKED_Z = LockedAxes::from_bits_retain(0x20);
inline constexpr LockedAxes LockedAxes::ROTATION_LOCKED = LockedAxes::from_bits_retain(0x38);

}  // namespace dravik2d
