#pragma once

#include "dravik2d/src/data/handles.hpp"

namespace dravik2d {

// Two colliders that may touch.
struct ColliderPair {
    ColliderHandle collider1{};
    ColliderHandle collider2{};

    friend bool operator==(const ColliderPair&, const ColliderPair&) = default;
};

}  // namespace dravik2d
