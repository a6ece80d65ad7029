#pragma once

#include <cstdint>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

// One end of a box on one axis: its coordinate and, packed, whether it starts the box (bit 31)
// and the proxy id (low 31 bits).
struct SAPEndpoint {
    static constexpr std::uint32_t START_BIT = 0x80000000u;
    static constexpr std::uint32_t ID_MASK = 0x7FFFFFFFu;

    vistel2d::Real value = 0.0f;
    std::uint32_t packed = 0;

    static constexpr SAPEndpoint start_endpoint(vistel2d::Real value, std::uint32_t proxy) {
        return {value, proxy | START_BIT};
    }
    static constexpr SAPEndpoint end_endpoint(vistel2d::Real value, std::uint32_t proxy) {
        return {value, proxy & ID_MASK};
    }
    static constexpr SAPEndpoint start_sentinel() { return {-vistel2d::REAL_MAX, 0xFFFFFFFFu}; }
    static constexpr SAPEndpoint end_sentinel() { return {vistel2d::REAL_MAX, ID_MASK}; }

    constexpr bool is_start() const { return (packed & START_BIT) != 0; }
    constexpr bool is_end() const { return (packed & START_BIT) == 0; }
    constexpr std::uint32_t proxy() const { return packed & ID_MASK; }
};

}  // namespace dravik2d
