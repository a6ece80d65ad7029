#include "vistel2d/src/utils/debug.hpp"

#include <algorithm>

namespace vistel2d {

std::string format_radix(std::uint64_t value, Radix radix, bool upper_case) {
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto base = static_cast<std::uint64_t>(radix);
    std::string out;
    do {
        out.push_back(digits[value % base]);
        value /= base;
    } while (value != 0);
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace vistel2d
