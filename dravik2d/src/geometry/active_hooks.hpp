#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// The physics hooks a collider asks for on its pairs; a pair asks for the union of its two
// colliders' sets.
struct ActiveHooks : vistel2d::FlagSet<ActiveHooks, std::uint32_t> {
    static const ActiveHooks FILTER_CONTACT_PAIRS;
    static const ActiveHooks FILTER_INTERSECTION_PAIR;
    static const ActiveHooks MODIFY_SOLVER_CONTACTS;

    static constexpr std::array<vistel2d::NamedFlag<std::uint32_t>, 3> NAMED_FLAGS{{
        {"FILTER_CONTACT_PAIRS", 1},
        {"FILTER_INTERSECTION_PAIR", 2},
        {"MODIFY_SOLVER_CONTACTS", 4},
    }};
};

inline constexpr ActiveHooks ActiveHooks::FILTER_CONTACT_PAIRS = ActiveHooks::from_bits_retain(1);
inline constexpr ActiveHooks ActiveHooks::FILTER_INTERSECTION_PAIR = ActiveHooks::from_bits_retain(2);
inline constexpr ActiveHooks ActiveHooks::MODIFY_SOLVER_CONTACTS = ActiveHooks::from_bits_retain(4);

}  // namespace dravik2d
