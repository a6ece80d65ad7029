#pragma once

#include <cstdint>
#include <ostream>

#include "dravik2d/src/data/handles.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

using vistel2d::Iso2;

// A collider's world pose. For a collider with a parent the step keeps it equal to the parent's
// pose times `pos_wrt_parent`.
using ColliderPosition = Iso2;

// The body a collider is attached to, and where on it.
struct ColliderParent {
    RigidBodyHandle handle{};
    Iso2 pos_wrt_parent = Iso2::identity();
};

// Whether a collider takes part in the simulation.
enum class ColliderEnabledState : std::uint8_t {
    Enabled = 0,
    // Switched off because its parent body is disabled; back on when the body is enabled.
    DisabledByParent = 1,
    // Switched off by the user.
    Disabled = 2,
};

inline std::ostream& operator<<(std::ostream& os, ColliderEnabledState s) {
    switch (s) {
        case ColliderEnabledState::Enabled: return os << "Enabled";
        case ColliderEnabledState::DisabledByParent: return os << "DisabledByParent";
        case ColliderEnabledState::Disabled: return os << "Disabled";
    }
    return os << static_cast<int>(s);
}

}  // namespace dravik2d
