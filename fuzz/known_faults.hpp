#pragma once

#include <cstdlib>
#include <string_view>

namespace korvath_fuzz {

// Faults already known and being mended: the drivers steer around each one so that a run finds
// new faults only. KORVATH_FUZZ_AVOID picks what is avoided: unset, every fault below; "none",
// nothing; otherwise a comma-separated list of names. A fault's entry goes once its mend lands.
enum class KnownFault {
    // Impulse joints touching multibody links: rows a link can hardly follow and rows through a
    // mass matrix whose inverse lost positivity are inert now, but a link pinned by an impulse
    // joint to a body tens of metres or more from its anchor (seeds 1016, 1754, 21793 of the
    // world driver before it passed absurd numbers again; every row sound by itself) still swings
    // up to coordinate speeds of 1e4 and more within a few steps, then NaN: about one seed in
    // 1500. No impulse joint touches a multibody link.
    MultibodyLinkJoints,
};

inline constexpr std::string_view KNOWN_FAULT_NAMES[] = {
    "multibody-link-joints",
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
