#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// The sweeps over the contact rows, as the substep loop names them.
enum class Pass : std::uint8_t {
    // The normal rows, with their bias and softness.
    normal,
    // The friction rows, bounded by the normal impulses as they stand.
    friction,
    // A stabilization pass: the normal rows without their bias, unsoftened.
    stabilize,
    // The friction rows as the stabilization left them, without their bias.
    bias_free_friction,
};

// Whether the pass solves the normal rows; else it solves the friction rows.
constexpr bool solves_normal_rows(Pass pass) { return pass == Pass::normal || pass == Pass::stabilize; }

// A kind of constraint as the passes reach it: the plain kinds (rigid bodies only) one at a time
// from their set or four at a time in lanes, the generic kinds (multibody links) from their set.
enum class Visit : std::uint8_t {
    two_body,
    two_body_lanes,
    generic_two_body,
    one_body,
    one_body_lanes,
    generic_one_body,
};

// The kinds one pass visits, in order: only those that hold constraints.
class Visits {
public:
    // Adds `kind` when it holds constraints (`held`). Each kind is offered once at most.
    void add_if(bool held, Visit kind) {
        VISTEL2D_DEBUG_ASSERT(count_ < kinds_.size(), "A kind offered twice.");
        // Written either way, kept only if held: no branch per kind.
        kinds_[count_] = kind;
        count_ = static_cast<std::uint8_t>(count_ + (held ? 1 : 0));
    }
    bool empty() const { return count_ == 0; }
    bool contains(Visit kind) const {
        for (const Visit k : *this) {
            if (k == kind) return true;
        }
        return false;
    }
    const Visit* begin() const { return kinds_.data(); }
    const Visit* end() const { return kinds_.data() + count_; }

private:
    // Room for every kind; a family holds four at most (two-body, generic two-body, one-body,
    // generic one-body).
    std::array<Visit, 6> kinds_{};
    std::uint8_t count_ = 0;
};

// What the passes of one family of constraints (contacts or joints) visit, in their order.
struct FamilyPlan {
    // The substep updates, in the order of the kinds' builders (lanes built or updated by a later
    // pass are not visited).
    Visits updates;
    // Every other pass: two-body, generic two-body, one-body, generic one-body.
    Visits sweeps;
    // Whether the lanes' rows wait for a later pass than the update: the contacts' warm start, the
    // joints' first solve, which rebuild each group of lanes as they reach it.
    bool lanes_updated_later = false;
    // Whether a generic kind holds constraints.
    bool generic = false;

    // Whether the plain kinds are solved in lanes.
    bool in_lanes() const { return sweeps.contains(Visit::two_body_lanes); }
};

// What each pass of an island's solve visits, decided once the island's constraints are built.
struct PassPlan {
    FamilyPlan contacts;
    FamilyPlan joints;
    // Whether the island holds multibodies: their generalized velocities move with the bodies'.
    bool links = false;
    // Whether the contacts are warm-started at each substep.
    bool warmstart = false;
};

// From how many constraints an island solves them in lanes (when they fill the lanes well): its
// contact constraints, its joints between two dynamic bodies. Fewer are solved one at a time.
struct LaneMinimums {
    std::size_t contacts = 0;
    std::size_t joints = 0;
};

}  // namespace dravik2d
