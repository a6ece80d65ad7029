/*
 * Holds the bits that tell a scene query which colliders to leave out: five single bits, one per
 * excluded kind, and three ONLY_ masks, each made of the two other body-type bits. A name table
 * lists every constant with the same value its definition below gives it.
 */
#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// Which colliders a scene query leaves out, by their parent's type and their sensor flag.
struct QueryFilterFlags : vistel2d::FlagSet<QueryFilterFlags, std::uint32_t> {
    // Colliders of fixed bodies, and those without a parent.
    static const QueryFilterFlags EXCLUDE_FIXED;
    static const QueryFilterFlags EXCLUDE_KINEMATIC;
    static const QueryFilterFlags EXCLUDE_DYNAMIC;
    static const QueryFilterFlags EXCLUDE_SENSORS;
    static const QueryFilterFlags EXCLUDE_SOLIDS;
    // 3 is EXCLUDE_FIXED | EXCLUDE_KINEMATIC, so it also leaves out colliders without a parent;
    // sensors and solids both stay unless their own bits are set.
    static const QueryFilterFlags ONLY_DYNAMIC;
    // 5 is EXCLUDE_FIXED | EXCLUDE_DYNAMIC, so colliders without a parent go too.
    static const QueryFilterFlags ONLY_KINEMATIC;
    // 6 is EXCLUDE_KINEMATIC | EXCLUDE_DYNAMIC; lacking the fixed bit, it keeps colliders without
    // a parent along with those of fixed bodies.
    static const QueryFilterFlags ONLY_FIXED;

    // The values here repeat the definitions below, the three masks included, and must be changed
    // together with them.
    static constexpr std::array<vistel2d::NamedFlag<std::uint32_t>, 8> NAMED_FLAGS{{
        {"EXCLUDE_FIXED", 1},
        {"EXCLUDE_KINEMATIC", 2},
        {"EXCLUDE_DYNAMIC", 4},
        {"EXCLUDE_SENSORS", 8},
        {"EXCLUDE_SOLIDS", 16},
        {"ONLY_DYNAMIC", 3},
        {"ONLY_KINEMATIC", 5},
        {"ONLY_FIXED", 6},
    }};
};

inline constexpr QueryFilterFlags QueryFilterFlags::EXCLUDE_FIXED = QueryFilterFlags::from_bits_retain(1);
inline constexpr QueryFilterFlags QueryFilterFlags::EXCLUDE_KINEMATIC = QueryFilterFlags::from_bits_retain(2);
inline constexpr QueryFilterFlags QueryFilterFlags::EXCLUDE_DYNAMIC = QueryFilterFlags::from_bits_retain(4);
inline constexpr QueryFilterFlags QueryFilterFlags::EXCLUDE_SENSORS = QueryFilterFlags::from_bits_retain(8);
inline constexpr QueryFilterFlags QueryFilterFlags::EXCLUDE_SOLIDS = QueryFilterFlags::from_bits_retain(16);
inline constexpr QueryFilterFlags QueryFilterFlags::ONLY_DYNAMIC = QueryFilterFlags::from_bits_retain(3);
inline constexpr QueryFilterFlags QueryFilterFlags::ONLY_KINEMATIC = QueryFilterFlags::from_bits_retain(5);
inline constexpr QueryFilterFlags QueryFilterFlags::ONLY_FIXED = QueryFilterFlags::from_bits_retain(6);

}  // namespace dravik2d
