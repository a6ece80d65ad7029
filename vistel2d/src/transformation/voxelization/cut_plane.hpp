#pragma once

#include <cstdint>

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// An axis-aligned cutting line normal·p + offset = 0, between cells `index` and `index` + 1 along
// `axis` (0 for x, 1 for y). A point is on its positive side when normal·p + offset ≥ 0.
struct CutPlane {
    Vec2 normal{};
    Real offset = 0.0f;
    std::uint32_t index = 0;
    std::uint8_t axis = 0;

    // normal·p + offset.
    constexpr Real signed_distance(Vec2 p) const { return normal.dot(p) + offset; }

    bool operator==(const CutPlane&) const = default;
};

}  // namespace vistel2d
