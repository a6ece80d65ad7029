#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vistel2d {

// Fast non-cryptographic hasher for maps keyed by integers and integer pairs. Its seed is fixed,
// so a map fills the same way on every run.
struct IntHasher {
    static constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;

    // Folds one more word into a running hash.
    static constexpr std::uint64_t add_word(std::uint64_t hash, std::uint64_t word) {
        return (std::rotl(hash, 5) ^ word) * MULTIPLIER;
    }
    static constexpr std::uint64_t finish(std::uint64_t hash) { return hash ^ (hash >> 32); }

    constexpr std::size_t operator()(std::uint32_t v) const { return static_cast<std::size_t>(finish(add_word(0, v))); }
    constexpr std::size_t operator()(std::uint64_t v) const { return static_cast<std::size_t>(finish(add_word(0, v))); }
    constexpr std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& v) const {
        return static_cast<std::size_t>(finish(add_word(add_word(0, v.first), v.second)));
    }
    template <std::size_t N>
    constexpr std::size_t operator()(const std::array<std::uint32_t, N>& v) const {
        std::uint64_t h = 0;
        for (std::uint32_t w : v) h = add_word(h, w);
        return static_cast<std::size_t>(finish(h));
    }
};

}  // namespace vistel2d
