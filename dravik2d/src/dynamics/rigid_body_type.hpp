#pragma once

#include <cstdint>
#include <ostream>

namespace dravik2d {

// How a body moves. A body is dynamic, fixed or kinematic by this value alone.
enum class RigidBodyType : std::uint8_t {
    // Moved by forces, contacts and joints.
    Dynamic = 0,
    // Does not move.
    Fixed = 1,
    // Moved by setting its next pose; the step derives its velocity from it.
    KinematicPositionBased = 2,
    // Moved by its velocity; the step integrates its pose.
    KinematicVelocityBased = 3,
};

constexpr bool is_kinematic(RigidBodyType t) {
    return t == RigidBodyType::KinematicPositionBased || t == RigidBodyType::KinematicVelocityBased;
}

inline std::ostream& operator<<(std::ostream& os, RigidBodyType t) {
    switch (t) {
        case RigidBodyType::Dynamic: return os << "Dynamic";
        case RigidBodyType::Fixed: return os << "Fixed";
        case RigidBodyType::KinematicPositionBased: return os << "KinematicPositionBased";
        case RigidBodyType::KinematicVelocityBased: return os << "KinematicVelocityBased";
    }
    return os << static_cast<int>(t);
}

}  // namespace dravik2d
