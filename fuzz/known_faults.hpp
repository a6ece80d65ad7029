#pragma once

#include <cstdlib>
#include <string_view>

namespace korvath_fuzz {

// Faults already known and being mended: the drivers steer around each one so that a run finds
// new faults only. KORVATH_FUZZ_AVOID picks what is avoided: unset, every fault below; "none",
// nothing; otherwise a comma-separated list of names. A fault's entry goes once its mend lands.
enum class KnownFault {
    // Impulse joints touching multibody links: rows a link can hardly follow and rows through a
    // mass matrix whose inverse lost positivity are inert, a link pinned metres from its anchor
    // is drawn in at finite speed (its lock rows are met in one pass, the multibody's forces come
    // from the velocities the bias-free passes leave), one pinned hundreds of metres away no
    // faster than contacts correct (seeds 21793, 65842, 86968, 93880, 111351, 132236; 9397 now
    // passes too), and a joint of a body to itself gives no rows. The run facing everything
    // from seed 130000000 stopped at 130056216, which is mended and was no impulse joint's:
    // contacts 300 m out on a light link's massless arm, their rows solved under the step's
    // first mass matrix while the link's joint rows took each substep's, gained speed fourfold
    // per substep (contact rows now take each substep's matrix). Since then 20 minutes facing
    // only this fault from seed 150000000 and 20 minutes facing everything from 130000000 ran
    // clean. Kept because runs facing everything still stop at multibody-motion findings (below).
    // No impulse joint touches a link.
    MultibodyLinkJoints,
    // Multibodies thrown to NaN by their own motion. Still failing: seed 193013665 (a multibody
    // joint with coupled X|Y axes, a limit on X and a motor; it passed before the rounding-image
    // rule below). Seed 175068264 was no multibody's and is mended on every path: a light body
    // whose half-space reached kilometres into a fixed compound, its two-point blocks' mass lost
    // in the rounding of its turn, their determinant rounding (now rows through one rotation
    // alone, keeping the deeper point). Runs facing
    // it with multibody-link-joints avoided were clean for 25 minutes from seed 70000000, 20 from
    // 91000000 and 20 from 140000000, but four runs facing everything from 170000000 stopped within
    // 20 minutes. Mended: a link row whose image under the inverse mass matrix is rounding (its
    // energy through the links' masses off its J M^-1 J^T) is inert and drops its stored impulse
    // (seeds 174106243, 170176984, 171211174: a massless root spun round its link); a contact between
    // two links of one multibody whose cross terms leave only rounding of its sides' masses is
    // inert (seed 102027846: a link welded to its root in contact with it; the rope and spring
    // joints, whose coupled axes a multibody joint limits and drives as ordinary axes, were not the
    // cause); contact rows through a link whose J M^-1 J^T the multibody cannot give are inert
    // (seeds 51509, 59693, 62624); rows only damping resists are inert (seed 20070140: a link without
    // angular inertia spun about its centre of mass by its own limit and motor rows); a link
    // joint's limit metres from where the joint stands is closed at a bounded speed, by its limit
    // row and by a motor's target velocity clamped by those limits (seed 109783: a dense thin body
    // on a rope whose other linear axis is limited; seed 50016869: a limited rope link among
    // impulse joints on links; seed 50052734, which spun up to 1e13 m/s, now stays below 120); a
    // contact between two links of one multibody has the cross terms of the two in its mass (seed
    // 5856: a massless root in contact with its link); a link's acceleration-based motor keeps its
    // softness (seed 92007166: a stiff position motor snapped a light link); a link takes no force
    // along a mass it lacks (seed 92069862: a torque on a root without angular inertia). No
    // multibody joint is inserted at all.
    MultibodyMotion,
};

inline constexpr std::string_view KNOWN_FAULT_NAMES[] = {
    "multibody-link-joints", "multibody-motion",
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
