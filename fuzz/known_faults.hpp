#pragma once

#include <cstdlib>
#include <string_view>

namespace korvath_fuzz {

// Faults already known and being mended: the drivers steer around each one so that a run finds
// new faults only. KORVATH_FUZZ_AVOID picks what is avoided: unset, every fault below; "none",
// nothing; otherwise a comma-separated list of names. A fault's entry goes once its mend lands.
enum class KnownFault {
    // Absurd finite numbers given through the C++ interface (sizes and coordinates from 1e15 to
    // 3e38, or down to 1e-45) still end the process outside the broad phase: a point projected on
    // a segment of subnormal length ("assertion failed: sqnab != 0.0", seeds 28007 and 500925).
    // The C++ driver passes none.
    AbsurdNumbersInTheBroadPhase,
    // Impulse joints touching multibody links, and the links' own limit and motor rows: a row
    // acting through a badly conditioned mass matrix (below) gives a link's coordinates speeds of
    // 1e9 and more within a step, then NaN. No impulse joint touches a multibody link, and
    // multibody joints get no limits or motors.
    MultibodyLinkJoints,
    // Multibodies still reach NaN from moderate input: links of a free-jointed multibody deep
    // inside half-spaces, of their own links and of a very light body, are thrown to NaN within
    // a few steps by their warm-started contacts (world driver seed 51509 with the two faults
    // above avoided; it stays finite without the warm start of either the links' contacts with
    // each other or their contacts with the light body). No multibody joint is inserted at all.
    MultibodyMotion,
};

inline constexpr std::string_view KNOWN_FAULT_NAMES[] = {
    "absurd-numbers-in-the-broad-phase", "multibody-link-joints", "multibody-motion",
};

inline bool avoiding(KnownFault fault) {
    static const char* const setting = std::getenv("KORVATH_FUZZ_AVOID");
    if (setting == nullptr) return true;
    const std::string_view name = KNOWN_FAULT_NAMES[static_cast<int>(fault)];
    std::string_view list = setting;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace korvath_fuzz
