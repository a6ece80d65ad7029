#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_point_infos.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_constraint_element.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/two_body_constraint_element.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"

namespace dravik2d {

// The rows of a lane record, each kind together: a normal sweep reads the header and the normal
// rows, a friction sweep the header, the tangent rows and the normal impulses, each on fewer
// cache lines than with the rows of a point side by side. `elements[k]` gives point k's two rows
// as one constraint's element does.
template <class Normal, class Tangent>
struct RowsByKind {
    template <class N, class T>
    struct Element {
        N& normal_part;
        T& tangent_part;
    };

    std::array<Normal, 2> normal;
    std::array<Tangent, 2> tangent;

    Element<Normal, Tangent> operator[](std::size_t k) { return {normal[k], tangent[k]}; }
    Element<const Normal, const Tangent> operator[](std::size_t k) const { return {normal[k], tangent[k]}; }
};

// Up to four contact constraints of one kind and one point count that share no body, one per
// lane, solved side by side by the same code as one constraint (`solve_contact`). Unused lanes
// repeat lane 0: they store lane 0's velocities again, and their impulses are never written back
// (the write-back takes only the group's own lanes). The softness of the normal rows is the same
// for every constraint: the passes hand it in. The cold data of the group's `point_count` points, which
// only the substep updates read, starts at `first_point` in a list of its own
// (`LanePointInfos`), so a one-point group keeps no second point. What every sweep
// reads comes first, then the rows by kind.
struct TwoBodyConstraintLanes {
    SimdVec2 direction;
    SimdVec2 inv_mass1;
    SimdVec2 inv_mass2;
    LaneBodies body_index1;
    LaneBodies body_index2;
    RowsByKind<TwoBodyConstraintNormalPartOf<SimdReal>, TwoBodyConstraintTangentPartOf<SimdReal>> elements;
    SimdReal friction;
    std::uint8_t point_count;
    std::uint32_t first_point;
};

struct OneBodyConstraintLanes {
    SimdVec2 direction;
    SimdVec2 inv_mass2;
    LaneBodies body_index2;
    std::uint8_t point_count;
    std::uint32_t first_point;
    RowsByKind<OneBodyConstraintNormalPartOf<SimdReal>, OneBodyConstraintTangentPartOf<SimdReal>> elements;
    SimdReal friction;
};

static_assert(sizeof(TwoBodyConstraintLanes) == 608 && sizeof(OneBodyConstraintLanes) == 496,
              "the point offset sits in the records' padding");

}  // namespace dravik2d
