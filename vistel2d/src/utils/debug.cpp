/*
 * Renders an unsigned 64-bit value as its digits in base 2, 8 or 16 through std::to_chars, raising
 * the hex letters when asked.
 */
#include "vistel2d/src/utils/debug.hpp"

#include <charconv>

namespace vistel2d {

std::string format_radix(std::uint64_t value, Radix radix, bool upper_case) {
    // Base 2 is the longest form, and a 64-bit value needs at most 64 digits, so the conversion
    // always fits.
    char digits[64];
    char* end = std::to_chars(digits, digits + sizeof digits, value, static_cast<int>(radix)).ptr;
    std::string out(digits, end);
    if (upper_case) {
        for (char& c : out) {
            // std::to_chars writes lower-case letters, so only a to f need raising.
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace vistel2d
