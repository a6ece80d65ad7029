#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>

#include "vistel2d/src/utils/hash.hpp"

namespace dravik2d {

// The key of an arena entry: the slot and the generation the value was stored with.
struct Index {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;

    static constexpr Index from_raw_parts(std::uint32_t slot, std::uint32_t generation) { return {slot, generation}; }
    constexpr std::pair<std::uint32_t, std::uint32_t> into_raw_parts() const { return {slot, generation}; }

    constexpr auto operator<=>(const Index&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, Index i) {
    return os << "Index { slot: " << i.slot << ", generation: " << i.generation << " }";
}

}  // namespace dravik2d

// Hashes both fields with the engine's fixed-seed hasher.
template <>
struct std::hash<dravik2d::Index> {
    std::size_t operator()(dravik2d::Index i) const noexcept { return vistel2d::IntHasher{}(i.into_raw_parts()); }
};
