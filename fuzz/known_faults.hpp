#pragma once

#include <cstdlib>
#include <string_view>

namespace korvath_fuzz {

// Faults already known and being mended: the drivers steer around each one so that a run finds
// new faults only. KORVATH_FUZZ_AVOID picks what is avoided: unset, every fault below; "none",
// nothing; otherwise a comma-separated list of names. A fault's entry goes once its mend lands.
enum class KnownFault {
    // Far bodies and huge speeds end the process or hang the broad phase (its check of a box
    // against its region's bounds fails from about 1e6 on): no absurd finite number is passed on
    // (zero or negative sizes and the like fling bodies that far too), and the C interface's pins
    // reach at most 100 from a body (a body swung on a lever of kilometres flies that far).
    FarBodies,
    // Masses that narrow to a subnormal float give NaN poses: no mass below 1e-30.
    TinyMasses,
    // A multibody link joined by an impulse joint to a fixed or kinematic body where the link's
    // own joints cannot follow: its speed reaches 1e14 (or NaN) within a step. No impulse joint
    // touches a multibody link.
    MultibodyLinkJoints,
    // Multibodies still reach NaN, fly off or make a step run for seconds from moderate input in
    // ways not yet reduced: no multibody joint is inserted at all.
    MultibodyMotion,
    // A joint row along which locked axes leave a body almost no freedom gets an almost infinite
    // effective mass: the body jumps hundreds of metres in a step (to 3e8 when the row cannot be
    // met), then further to NaN. No body has a translation axis locked.
    LockedTranslationJoints,
};

inline constexpr std::string_view KNOWN_FAULT_NAMES[] = {
    "far-bodies", "tiny-masses", "multibody-link-joints", "multibody-motion", "locked-translation-joints",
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
