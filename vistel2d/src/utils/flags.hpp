#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/debug.hpp"

namespace vistel2d {

// One named flag of a flag-set type: its text name and its bits (several bits make a composite
// name).
template <std::unsigned_integral Bits>
struct NamedFlag {
    std::string_view name;
    Bits bits = 0;
};

// Why a text did not parse as a flag set; `got` is the offending part.
struct ParseFlagsError {
    enum class Kind : std::uint8_t { EmptyFlag = 0, InvalidNamedFlag = 1, InvalidHexFlag = 2 };

    Kind kind = Kind::EmptyFlag;
    std::string got;

    bool operator==(const ParseFlagsError&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ParseFlagsError& e) {
    switch (e.kind) {
        case ParseFlagsError::Kind::EmptyFlag: return os << "encountered empty flag";
        case ParseFlagsError::Kind::InvalidNamedFlag: return os << "unrecognized named flag `" << e.got << "`";
        case ParseFlagsError::Kind::InvalidHexFlag: return os << "invalid hex flag `" << e.got << "`";
    }
    return os;
}

// The flag set parsed from a text, or why it did not parse.
template <class F>
class ParsedFlags {
public:
    ParsedFlags(F flags) : flags_(flags) {}
    ParsedFlags(ParseFlagsError error) : error_(std::move(error)) {}

    bool is_ok() const { return flags_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    F value() const {
        if (!flags_) fatal("The text is not a valid flag set.");
        return *flags_;
    }
    // Meaningful only when parsing failed.
    const ParseFlagsError& error() const { return error_; }

private:
    std::optional<F> flags_;
    ParseFlagsError error_{};
};

// Base of every flag-set type. `Derived` lists its names, in declaration order, as
// `static constexpr std::array<NamedFlag<Bits>, N> NAMED_FLAGS`, and declares its constants as
// static members of its own type:
//
//     struct MyFlags : FlagSet<MyFlags, std::uint16_t> {
//         static const MyFlags A;
//         static constexpr std::array<NamedFlag<std::uint16_t>, 1> NAMED_FLAGS{{{"A", 1}}};
//     };
//     inline constexpr MyFlags MyFlags::A = MyFlags::from_bits_retain(1);
//
// Bits that no name covers are kept as given.
template <class Derived, std::unsigned_integral Bits>
class FlagSet {
public:
    using BitsType = Bits;

    constexpr FlagSet() = default;

    static constexpr Derived from_bits_retain(Bits bits) {
        Derived d{};
        static_cast<FlagSet&>(d).bits_ = bits;
        return d;
    }
    static constexpr Derived empty() { return from_bits_retain(0); }
    // The flag of exactly this name.
    static constexpr std::optional<Derived> from_name(std::string_view name) {
        for (const auto& named : Derived::NAMED_FLAGS) {
            if (named.name == name) return from_bits_retain(named.bits);
        }
        return std::nullopt;
    }

    constexpr Bits bits() const { return bits_; }
    constexpr bool is_empty() const { return bits_ == 0; }
    constexpr bool contains(Derived other) const { return (bits_ & other.bits()) == other.bits(); }
    constexpr bool intersects(Derived other) const { return (bits_ & other.bits()) != 0; }
    constexpr void insert(Derived other) { bits_ = static_cast<Bits>(bits_ | other.bits()); }
    constexpr void remove(Derived other) { bits_ = static_cast<Bits>(bits_ & ~other.bits()); }

    friend constexpr Derived operator|(Derived a, Derived b) { return from_bits_retain(a.bits() | b.bits()); }
    friend constexpr Derived operator&(Derived a, Derived b) { return from_bits_retain(a.bits() & b.bits()); }
    // The flags of `a` that `b` lacks.
    friend constexpr Derived operator-(Derived a, Derived b) {
        return from_bits_retain(static_cast<Bits>(a.bits() & ~b.bits()));
    }
    friend constexpr Derived& operator|=(Derived& a, Derived b) { return a = a | b; }
    friend constexpr Derived& operator&=(Derived& a, Derived b) { return a = a & b; }
    friend constexpr Derived& operator-=(Derived& a, Derived b) { return a = a - b; }
    friend constexpr bool operator==(Derived a, Derived b) { return a.bits() == b.bits(); }

    // The names of the set, in declaration order: a name is listed when all its bits are set
    // and a name listed before does not already cover all of them.
    std::vector<std::pair<std::string_view, Derived>> iter_names() const {
        std::vector<std::pair<std::string_view, Derived>> out;
        walk_names([&](const NamedFlag<Bits>& named) { out.emplace_back(named.name, from_bits_retain(named.bits)); });
        return out;
    }

    // The listed names joined by " | ", then the bits no listed name covers as one "0x" number;
    // empty for the empty set.
    std::string to_string() const {
        std::string out;
        const Bits rest = walk_names([&](const NamedFlag<Bits>& named) {
            if (!out.empty()) out += " | ";
            out += named.name;
        });
        if (rest != 0) {
            if (!out.empty()) out += " | ";
            out += "0x";
            out += format_radix(rest, Radix::Hex);
        }
        return out;
    }

    // The inverse of `to_string`: parts split at "|" and trimmed, each a name or a "0x" number;
    // an all-blank text is the empty set.
    static ParsedFlags<Derived> from_str(std::string_view text) {
        if (trim(text).empty()) return empty();
        Bits bits = 0;
        while (true) {
            const std::size_t bar = text.find('|');
            const std::string_view part = trim(text.substr(0, bar));
            if (part.empty()) return ParseFlagsError{ParseFlagsError::Kind::EmptyFlag, {}};
            if (part.starts_with("0x")) {
                const std::optional<Bits> number = parse_hex(part.substr(2));
                if (!number) return ParseFlagsError{ParseFlagsError::Kind::InvalidHexFlag, std::string(part)};
                bits = static_cast<Bits>(bits | *number);
            } else {
                const std::optional<Derived> named = from_name(part);
                if (!named) return ParseFlagsError{ParseFlagsError::Kind::InvalidNamedFlag, std::string(part)};
                bits = static_cast<Bits>(bits | named->bits());
            }
            if (bar == std::string_view::npos) break;
            text.remove_prefix(bar + 1);
        }
        return from_bits_retain(bits);
    }

    // The bits as a number in base 2, 8 or 16, without prefix.
    std::string format(Radix radix, bool upper_case = false) const { return format_radix(bits_, radix, upper_case); }

    // Debug form: the text form, "0x0" for the empty set.
    friend std::ostream& operator<<(std::ostream& os, Derived flags) {
        if (flags.is_empty()) return os << "0x0";
        return os << flags.to_string();
    }

private:
    // Calls `on_name` for each listed name; returns the bits no listed name covers.
    template <class F>
    Bits walk_names(F&& on_name) const {
        Bits rest = bits_;
        for (const auto& named : Derived::NAMED_FLAGS) {
            if ((bits_ & named.bits) == named.bits && (rest & named.bits) != 0) {
                on_name(named);
                rest = static_cast<Bits>(rest & ~named.bits);
            }
        }
        return rest;
    }

    static constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    static constexpr std::string_view trim(std::string_view s) {
        while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
        while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
        return s;
    }
    // Hex digits of either case, all of them; none when empty, malformed or too large for `Bits`.
    static std::optional<Bits> parse_hex(std::string_view digits) {
        const char* end = digits.data() + digits.size();
        Bits value = 0;
        const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
        if (error != std::errc{} || stop != end) return std::nullopt;
        return value;
    }

    Bits bits_ = 0;
};

}  // namespace vistel2d
