#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// What changed on a body since the step last consumed its changes.
struct RigidBodyChanges : vistel2d::FlagSet<RigidBodyChanges, std::uint32_t> {
    // The body is queued in its set's modified list.
    static const RigidBodyChanges MODIFIED;
    // The pose was set.
    static const RigidBodyChanges POSITION;
    // A sleeping body was woken.
    static const RigidBodyChanges SLEEP;
    // A collider was attached or detached.
    static const RigidBodyChanges COLLIDERS;
    // The body type changed.
    static const RigidBodyChanges TYPE;
    // The dominance group changed.
    static const RigidBodyChanges DOMINANCE;
    // The local mass properties must be recomputed.
    static const RigidBodyChanges LOCAL_MASS_PROPERTIES;
    // The body was enabled or disabled.
    static const RigidBodyChanges ENABLED_OR_DISABLED;

    static constexpr std::array<vistel2d::NamedFlag<std::uint32_t>, 8> NAMED_FLAGS{{
        {"MODIFIED", 0x01},
        {"POSITION", 0x02},
        {"SLEEP", 0x04},
        {"COLLIDERS", 0x08},
        {"TYPE", 0x10},
        {"DOMINANCE", 0x20},
        {"LOCAL_MASS_PROPERTIES", 0x40},
        {"ENABLED_OR_DISABLED", 0x80},
    }};

    // A new body carries every flag.
    static constexpr RigidBodyChanges all() { return from_bits_retain(0xFF); }
};

inline constexpr RigidBodyChanges RigidBodyChanges::MODIFIED = RigidBodyChanges::from_bits_retain(0x01);
inline constexpr RigidBodyChanges RigidBodyChanges::POSITION = RigidBodyChanges::from_bits_retain(0x02);
inline constexpr RigidBodyChanges RigidBodyChanges::SLEEP = RigidBodyChanges::from_bits_retain(0x04);
inline constexpr RigidBodyChanges RigidBodyChanges::COLLIDERS = RigidBodyChanges::from_bits_retain(0x08);
inline constexpr RigidBodyChanges RigidBodyChanges::TYPE = RigidBodyChanges::from_bits_retain(0x10);
inline constexpr RigidBodyChanges RigidBodyChanges::DOMINANCE = RigidBodyChanges::from_bits_retain(0x20);
inline constexpr RigidBodyChanges RigidBodyChanges::LOCAL_MASS_PROPERTIES = RigidBodyChanges::from_bits_retain(0x40);
inline constexpr RigidBodyChanges RigidBodyChanges::ENABLED_OR_DISABLED = RigidBodyChanges::from_bits_retain(0x80);

}  // namespace dravik2d
