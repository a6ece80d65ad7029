#pragma once

#include <cstdint>

namespace vistel2d {

// Two ids stored smallest first, so (a, b) and (b, a) are the same key.
struct SortedPair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    static constexpr SortedPair new_(std::uint32_t a, std::uint32_t b) {
        return a <= b ? SortedPair{a, b} : SortedPair{b, a};
    }

    constexpr bool operator==(const SortedPair&) const = default;
};

}  // namespace vistel2d
