#pragma once

#include <array>
#include <cstdint>

#include "dravik2d/src/dynamics/rigid_body_type.hpp"
#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// Which pairs of parent body types a collider's pairs are processed for: a 4×4 bit matrix over
// the body type codes, bit 4·t1 + t2 standing for the ordered pair (t1, t2).
struct ActiveCollisionTypes : vistel2d::FlagSet<ActiveCollisionTypes, std::uint16_t> {
    static const ActiveCollisionTypes DYNAMIC_DYNAMIC;
    static const ActiveCollisionTypes DYNAMIC_KINEMATIC;
    static const ActiveCollisionTypes DYNAMIC_FIXED;
    static const ActiveCollisionTypes KINEMATIC_KINEMATIC;
    static const ActiveCollisionTypes KINEMATIC_FIXED;
    static const ActiveCollisionTypes FIXED_FIXED;

    static constexpr std::array<vistel2d::NamedFlag<std::uint16_t>, 6> NAMED_FLAGS{{
        {"DYNAMIC_DYNAMIC", 0x0001},
        {"DYNAMIC_KINEMATIC", 0x000C},
        {"DYNAMIC_FIXED", 0x0002},
        {"KINEMATIC_KINEMATIC", 0xCC00},
        {"KINEMATIC_FIXED", 0x2200},
        {"FIXED_FIXED", 0x0020},
    }};

    // Every pair with a dynamic body.
    static constexpr ActiveCollisionTypes default_() { return from_bits_retain(0x000F); }

    // Whether the pair of body types is set, in either order.
    constexpr bool test(RigidBodyType t1, RigidBodyType t2) const {
        const unsigned a = static_cast<unsigned>(t1);
        const unsigned b = static_cast<unsigned>(t2);
        return ((bits() >> (a * 4 + b)) & 1u) != 0 || ((bits() >> (b * 4 + a)) & 1u) != 0;
    }
};

inline constexpr ActiveCollisionTypes ActiveCollisionTypes::DYNAMIC_DYNAMIC =
    ActiveCollisionTypes::from_bits_retain(0x0001);
inline constexpr ActiveCollisionTypes ActiveCollisionTypes::DYNAMIC_KINEMATIC =
    ActiveCollisionTypes::from_bits_retain(0x000C);
inline constexpr ActiveCollisionTypes ActiveCollisionTypes::DYNAMIC_FIXED =
    ActiveCollisionTypes::from_bits_retain(0x0002);
inline constexpr ActiveCollisionTypes ActiveCollisionTypes::KINEMATIC_KINEMATIC =
    ActiveCollisionTypes::from_bits_retain(0xCC00);
inline constexpr ActiveCollisionTypes ActiveCollisionTypes::KINEMATIC_FIXED =
    ActiveCollisionTypes::from_bits_retain(0x2200);
inline constexpr ActiveCollisionTypes ActiveCollisionTypes::FIXED_FIXED =
    ActiveCollisionTypes::from_bits_retain(0x0020);

}  // namespace dravik2d
