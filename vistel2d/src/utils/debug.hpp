#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vistel2d {

// Debug form of a list: "[a, b, c]", each element through its own `operator<<`.
template <class Range>
struct DebugList {
    const Range& items;
};

template <class Range>
DebugList<Range> debug_list(const Range& items) {
    return {items};
}

template <class Range>
std::ostream& operator<<(std::ostream& os, DebugList<Range> list) {
    os << "[";
    bool first = true;
    for (const auto& item : list.items) {
        if (!first) os << ", ";
        first = false;
        os << item;
    }
    return os << "]";
}

enum class Radix : std::uint8_t { Binary = 2, Octal = 8, Hex = 16 };

// The digits of `value` in that base, without prefix; hex letters upper-case when asked.
std::string format_radix(std::uint64_t value, Radix radix, bool upper_case = false);

}  // namespace vistel2d
