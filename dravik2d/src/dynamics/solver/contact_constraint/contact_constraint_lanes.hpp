#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_point_infos.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"

namespace dravik2d {

// The rows of a lane record lie field by field, both points of a field side by side, in the
// order the passes read them, so that each pass touches few of a group's cache lines. In 16-byte
// lanes, a two-body record reads, line by line,
//   direction, bodies | inverse masses | friction, point count, normal impulses | normal
//   Jacobians | inverse masses, block | block, bias-free rhs | rhs, tangent rhs | tangent
//   Jacobians | tangent impulses, inverse masses
// and a one-body record
//   direction, inverse mass, body, point count | normal impulses, bias-free rhs, Jacobians, block,
//   inverse masses, rhs | tangent rhs of both kinds, Jacobians, impulses, inverse masses, friction
// A two-body record is 9 whole lines, line-aligned: the normal passes read 7 of them with the bias
// and 6 without, the friction passes 6 with it and 5 without (a two-body record keeps no bias-free
// tangent rhs: the passes compute it again). A one-body record, on any 16 bytes, is read on 5 to 6
// of its lines by the stabilization's normal passes, which run twice a substep.
// `elements[k]` gives point k's two rows by reference, with the fields of one constraint's
// element.

// The shape of a field of both points, or of both block numbers of a point.
template <class R>
using LanePair = std::conditional_t<std::is_const_v<R>, const std::array<std::remove_const_t<R>, 2>, std::array<R, 2>>;

template <class R>
struct TwoBodyNormalRowRef {
    R& angular_jac1;
    R& angular_jac2;
    R& rhs;
    R& rhs_without_bias;
    R& impulse;
    R& inv_lhs;
    LanePair<R>& block;
};

template <class R>
struct TwoBodyTangentRowRef {
    R& angular_jac1;
    R& angular_jac2;
    R& rhs;
    R& rhs_without_bias;
    R& impulse;
    R& inv_lhs;
};

template <class R>
struct OneBodyNormalRowRef {
    R& angular_jac2;
    R& rhs;
    R& rhs_without_bias;
    R& impulse;
    R& inv_lhs;
    LanePair<R>& block;
};

template <class R>
struct OneBodyTangentRowRef {
    R& angular_jac2;
    R& rhs;
    R& rhs_without_bias;
    R& impulse;
    R& inv_lhs;
};

// Point k's two rows.
template <class Normal, class Tangent>
struct LaneElementRef {
    Normal normal_part;
    Tangent tangent_part;
};

// `elements[k]` of a record's rows `Rows`, whose `point` gathers point k's fields.
template <class Rows>
struct PointRowsAccess {
    auto operator[](std::size_t k) { return Rows::template point<SimdReal>(static_cast<Rows&>(*this), k); }
    auto operator[](std::size_t k) const {
        return Rows::template point<const SimdReal>(static_cast<const Rows&>(*this), k);
    }
};

// A two-body lane record's tangent row: its bias-free right-hand side is the group's tangent
// velocity along the tangent, which the passes that read it compute again (the same bits) rather
// than keep a copy in every record.
template <class R>
struct TwoBodyLaneTangentRowRef {
    R& angular_jac1;
    R& angular_jac2;
    R& rhs;
    R& impulse;
    R& inv_lhs;
};

// The rows of a two-body record: 26 lanes.
struct TwoBodyLaneRows : PointRowsAccess<TwoBodyLaneRows> {
    std::array<SimdReal, 2> normal_impulse;
    std::array<SimdReal, 2> normal_jac1;
    std::array<SimdReal, 2> normal_jac2;
    std::array<SimdReal, 2> normal_inv_lhs;
    std::array<std::array<SimdReal, 2>, 2> normal_block;
    std::array<SimdReal, 2> normal_rhs_without_bias;
    std::array<SimdReal, 2> normal_rhs;
    std::array<SimdReal, 2> tangent_rhs;
    std::array<SimdReal, 2> tangent_jac1;
    std::array<SimdReal, 2> tangent_jac2;
    std::array<SimdReal, 2> tangent_impulse;
    std::array<SimdReal, 2> tangent_inv_lhs;

    template <class R>
    using Element = LaneElementRef<TwoBodyNormalRowRef<R>, TwoBodyLaneTangentRowRef<R>>;

    template <class R, class Self>
    static Element<R> point(Self& s, std::size_t k) {
        return {{s.normal_jac1[k], s.normal_jac2[k], s.normal_rhs[k], s.normal_rhs_without_bias[k],
                 s.normal_impulse[k], s.normal_inv_lhs[k], s.normal_block[k]},
                {s.tangent_jac1[k], s.tangent_jac2[k], s.tangent_rhs[k], s.tangent_impulse[k],
                 s.tangent_inv_lhs[k]}};
    }
};

// The rows of a one-body record: 24 lanes.
struct OneBodyLaneRows : PointRowsAccess<OneBodyLaneRows> {
    std::array<SimdReal, 2> normal_impulse;
    std::array<SimdReal, 2> normal_rhs_without_bias;
    std::array<SimdReal, 2> normal_jac2;
    std::array<std::array<SimdReal, 2>, 2> normal_block;
    std::array<SimdReal, 2> normal_inv_lhs;
    std::array<SimdReal, 2> normal_rhs;
    std::array<SimdReal, 2> tangent_rhs;
    std::array<SimdReal, 2> tangent_rhs_without_bias;
    std::array<SimdReal, 2> tangent_jac2;
    std::array<SimdReal, 2> tangent_impulse;
    std::array<SimdReal, 2> tangent_inv_lhs;

    template <class R>
    using Element = LaneElementRef<OneBodyNormalRowRef<R>, OneBodyTangentRowRef<R>>;

    template <class R, class Self>
    static Element<R> point(Self& s, std::size_t k) {
        return {{s.normal_jac2[k], s.normal_rhs[k], s.normal_rhs_without_bias[k], s.normal_impulse[k],
                 s.normal_inv_lhs[k], s.normal_block[k]},
                {s.tangent_jac2[k], s.tangent_rhs[k], s.tangent_rhs_without_bias[k], s.tangent_impulse[k],
                 s.tangent_inv_lhs[k]}};
    }
};

// Up to four contact constraints of one kind and one point count that share no body, one per
// lane, solved side by side by the same code as one constraint (`solve_contact`). Unused lanes
// repeat lane 0: they store lane 0's velocities again, and their impulses are never written back
// (the write-back takes only the group's own lanes). The softness of the normal rows is the same
// for every constraint: the passes hand it in. The cold data of the group's `point_count` points,
// which only the substep updates read, starts at `first_point` in a list of its own
// (`LanePointInfos`), so a one-point group keeps no second point. A two-body record is 9 whole
// lines, and aligned to one.
struct alignas(64) TwoBodyConstraintLanes {
    SimdVec2 direction;
    LaneBodies body_index1;
    LaneBodies body_index2;
    SimdVec2 inv_mass1;
    SimdVec2 inv_mass2;
    SimdReal friction;
    std::uint8_t point_count;
    // The lanes in use (the rest repeat lane 0).
    std::uint8_t lane_count;
    std::uint32_t first_point;
    // The tracked points each lane writes back, on a line every pass reads: the write-back of a
    // group reads no other list for them.
    std::array<std::array<std::uint8_t, 2>, LANES> contact_ids;
    TwoBodyLaneRows elements;
};

struct OneBodyConstraintLanes {
    SimdVec2 direction;
    SimdVec2 inv_mass2;
    LaneBodies body_index2;
    std::uint8_t point_count;
    std::uint8_t lane_count;
    std::uint32_t first_point;
    std::array<std::array<std::uint8_t, 2>, LANES> contact_ids;
    OneBodyLaneRows elements;
    SimdReal friction;
};

static_assert(sizeof(TwoBodyConstraintLanes) == 576 && offsetof(TwoBodyConstraintLanes, elements) == 160 &&
                  sizeof(OneBodyConstraintLanes) == 496 && offsetof(OneBodyConstraintLanes, elements) == 96,
              "the point count, lanes, offset and contact ids sit in the records' padding");

}  // namespace dravik2d
