#pragma once

#include <array>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// What the solver does with a contact manifold.
struct SolverFlags : vistel2d::FlagSet<SolverFlags, std::uint32_t> {
    // The manifold becomes contact constraints; without it the contacts exert no force.
    static const SolverFlags COMPUTE_IMPULSES;

    static constexpr std::array<vistel2d::NamedFlag<std::uint32_t>, 1> NAMED_FLAGS{{
        {"COMPUTE_IMPULSES", 1},
    }};
};

inline constexpr SolverFlags SolverFlags::COMPUTE_IMPULSES = SolverFlags::from_bits_retain(1);

}  // namespace dravik2d
