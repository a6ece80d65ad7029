#pragma once

#include <cstdlib>
#include <string_view>

namespace korvath_fuzz {

// Faults already known and being mended: the drivers steer around each one so that a run finds
// new faults only. KORVATH_FUZZ_AVOID picks what is avoided: unset, every fault below; "none",
// nothing; otherwise a comma-separated list of names. A fault's entry goes once its mend lands.
enum class KnownFault {
    // Multibodies thrown to NaN by their own motion. Runs facing everything from 260000000, 280000000
    // and 281000000 (30 minutes each) and from 220000000, 221113527 and 224000000 (20 minutes each)
    // were clean; the run from 250000000 stopped at 250269013 after 26 minutes. Mended since: seed
    // 250269013 (a 1 kg link carrying a 2.5e8 kg link on a free joint: the float mass matrix rounds
    // the light link's mass away, M00 - 2 M02 + M22 = -16 where it should be 1.07, and friction rows
    // on the heavy link threw the light one at thousands of m/s; a link degree of freedom whose
    // links' mass is lost in the rounding of what lies beyond a free joint below is now held at
    // rest on its parent). Mended before: seed 193013665 (a light link
    // held by its limits against a root spun by a weld: the velocity-product terms of one substep now
    // add no kinetic energy beyond the old matrix's plus the forces' work); seed 175068264 was no
    // multibody's (a light body's half-space kilometres into a fixed compound; its two-point blocks
    // now count as rows through one rotation alone); seeds 221016671 and 221113526 (a sensor crossed
    // by a link thrown past the range of floats ended the process in CCD). Impulse joints on links,
    // once a fault of their own (seeds 21793, 65842, 86968, 93880, 111351, 132236, 9397: rows a link
    // can hardly follow or through a mass matrix that lost positivity are inert, links pinned far away
    // drawn in at bounded speed), have given no finding since, and are faced with the multibodies.
    // Mended before: a link row whose image under the inverse mass matrix is rounding (its energy
    // through the links' masses off its J M^-1 J^T) is inert and drops its stored impulse (seeds
    // 174106243, 170176984, 171211174: a massless root spun round its link); a contact between two
    // links of one multibody whose cross terms leave only rounding of its sides' masses is inert (seed
    // 102027846: a link welded to its root in contact with it; the rope and spring joints, whose
    // coupled axes a multibody joint limits and drives as ordinary axes, were not the cause); contact
    // rows through a link whose J M^-1 J^T the multibody cannot give are inert (seeds 51509, 59693,
    // 62624); rows only damping resists are inert (seed 20070140: a link without angular inertia spun
    // about its centre of mass by its own limit and motor rows); a link joint's limit metres from
    // where the joint stands is closed at a bounded speed, by its limit row and by a motor's target
    // velocity clamped by those limits (seed 109783: a dense thin body on a rope whose other linear
    // axis is limited; seed 50016869: a limited rope link among impulse joints on links; seed
    // 50052734, which spun up to 1e13 m/s, now stays below 120); a contact between two links of one
    // multibody has the cross terms of the two in its mass (seed 5856: a massless root in contact with
    // its link); a link's acceleration-based motor keeps its softness (seed 92007166: a stiff position
    // motor snapped a light link); a link takes no force along a mass it lacks (seed 92069862: a
    // torque on a root without angular inertia). No multibody joint is inserted at all.
    MultibodyMotion,
};

inline constexpr std::string_view KNOWN_FAULT_NAMES[] = {
    "multibody-motion",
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
