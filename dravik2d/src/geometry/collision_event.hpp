#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "dravik2d/src/data/handles.hpp"
#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// Details of a collision event.
struct CollisionEventFlags : vistel2d::FlagSet<CollisionEventFlags, std::uint32_t> {
    // The event concerns an intersection pair: a sensor is involved.
    static const CollisionEventFlags SENSOR;
    // An End raised because one of the colliders was removed.
    static const CollisionEventFlags REMOVED;

    static constexpr std::array<vistel2d::NamedFlag<std::uint32_t>, 2> NAMED_FLAGS{{
        {"SENSOR", 1},
        {"REMOVED", 2},
    }};
};

inline constexpr CollisionEventFlags CollisionEventFlags::SENSOR = CollisionEventFlags::from_bits_retain(1);
inline constexpr CollisionEventFlags CollisionEventFlags::REMOVED = CollisionEventFlags::from_bits_retain(2);

// Two colliders started (Begin) or stopped (End) touching or intersecting.
struct CollisionEvent {
    enum class Kind : std::uint8_t { Begin = 0, End = 1 };

    Kind kind = Kind::Begin;
    CollisionEventFlags flags{};
    ColliderHandle collider1{};
    ColliderHandle collider2{};

    static constexpr CollisionEvent begin(ColliderHandle collider1, ColliderHandle collider2,
                                          CollisionEventFlags flags) {
        return {Kind::Begin, flags, collider1, collider2};
    }
    static constexpr CollisionEvent end(ColliderHandle collider1, ColliderHandle collider2, CollisionEventFlags flags) {
        return {Kind::End, flags, collider1, collider2};
    }

    constexpr bool operator==(const CollisionEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CollisionEvent& e) {
    return os << (e.kind == CollisionEvent::Kind::Begin ? "Begin(" : "End(") << e.collider1 << ", " << e.collider2
              << ", " << e.flags << ")";
}

}  // namespace dravik2d
