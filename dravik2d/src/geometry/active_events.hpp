#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// The events a collider asks for; a pair raises an event when either of its colliders asks.
struct ActiveEvents : vistel2d::FlagSet<ActiveEvents, std::uint32_t> {
    // Begin and End of contacts and intersections.
    static const ActiveEvents COLLISION_EVENTS;
    // Contact forces above the collider's threshold.
    static const ActiveEvents CONTACT_FORCE_EVENTS;

    static constexpr std::array<vistel2d::NamedFlag<std::uint32_t>, 2> NAMED_FLAGS{{
        {"COLLISION_EVENTS", 1},
        {"CONTACT_FORCE_EVENTS", 2},
    }};
};

inline constexpr ActiveEvents ActiveEvents::COLLISION_EVENTS = ActiveEvents::from_bits_retain(1);
inline constexpr ActiveEvents ActiveEvents::CONTACT_FORCE_EVENTS = ActiveEvents::from_bits_retain(2);

}  // namespace dravik2d
