#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// What changed on a collider since the step last consumed its changes.
struct ColliderChanges : vistel2d::FlagSet<ColliderChanges, std::uint16_t> {
    // The collider is queued in its set's modified list.
    static const ColliderChanges MODIFIED;
    // The mass choice changed.
    static const ColliderChanges LOCAL_MASS_PROPERTIES;
    // The parent body changed.
    static const ColliderChanges PARENT;
    // The world pose changed.
    static const ColliderChanges POSITION;
    // A group membership changed.
    static const ColliderChanges GROUPS;
    // The shape changed.
    static const ColliderChanges SHAPE;
    // The sensor flag changed: the collider's pairs move between contacts and intersections.
    static const ColliderChanges TYPE;
    // The parent body's type or dominance changed.
    static const ColliderChanges PARENT_EFFECTIVE_DOMINANCE;
    // The collider was enabled or disabled.
    static const ColliderChanges ENABLED_OR_DISABLED;

    static constexpr std::array<vistel2d::NamedFlag<std::uint16_t>, 9> NAMED_FLAGS{{
        {"MODIFIED", 0x001},
        {"LOCAL_MASS_PROPERTIES", 0x002},
        {"PARENT", 0x004},
        {"POSITION", 0x008},
        {"GROUPS", 0x010},
        {"SHAPE", 0x020},
        {"TYPE", 0x040},
        {"PARENT_EFFECTIVE_DOMINANCE", 0x080},
        {"ENABLED_OR_DISABLED", 0x100},
    }};

    // A new collider carries every flag.
    static constexpr ColliderChanges all() { return from_bits_retain(0x1FF); }

    // Whether the collider's pairs must be looked at again: MODIFIED or LOCAL_MASS_PROPERTIES
    // alone change nothing there, both together (3) and any other flag do.
    constexpr bool needs_narrow_phase_update() const { return bits() > 2; }
};

inline constexpr ColliderChanges ColliderChanges::MODIFIED = ColliderChanges::from_bits_retain(0x001);
inline constexpr ColliderChanges ColliderChanges::LOCAL_MASS_PROPERTIES = ColliderChanges::from_bits_retain(0x002);
inline constexpr ColliderChanges ColliderChanges::PARENT = ColliderChanges::from_bits_retain(0x004);
inline constexpr ColliderChanges ColliderChanges::POSITION = ColliderChanges::from_bits_retain(0x008);
inline constexpr ColliderChanges ColliderChanges::GROUPS = ColliderChanges::from_bits_retain(0x010);
inline constexpr ColliderChanges ColliderChanges::SHAPE = ColliderChanges::from_bits_retain(0x020);
inline constexpr ColliderChanges ColliderChanges::TYPE = ColliderChanges::from_bits_retain(0x040);
inline constexpr ColliderChanges ColliderChanges::PARENT_EFFECTIVE_DOMINANCE = ColliderChanges::from_bits_retain(0x080);
inline constexpr ColliderChanges ColliderChanges::ENABLED_OR_DISABLED = ColliderChanges::from_bits_retain(0x100);

}  // namespace dravik2d
