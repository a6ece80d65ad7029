#pragma once

#include <charconv>
#include <cmath>
#include <string>

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// A `Real` in plain decimal notation with the fewest digits that read back to the same value:
// "0.5", "-1", "100000000000000000000", "inf", "-inf", "NaN".
inline std::string real_to_string(Real v) {
    if (std::isnan(v)) return "NaN";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc{}) return "?";
    return std::string(buf, end);
}

}  // namespace vistel2d
