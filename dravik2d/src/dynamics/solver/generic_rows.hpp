#pragma once

#include <cstddef>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/utils/dense.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// Rows of the generic constraints (those of multibody links) over a run-time number of
// velocities: a Jacobian row and its mass-matrix-solved copy in the island's Jacobian buffer,
// and a slice of the generalized velocities. Plain loops in index order: the sums come out the
// same on every build.

// The n entries of v from `start`; beyond v is fatal.
inline Real* generic_slice(VecN& v, std::size_t start, std::size_t n) {
    if (start + n > static_cast<std::size_t>(v.size())) vistel2d::fatal("Matrix slicing out of bounds.");
    return v.data() + start;
}
inline const Real* generic_slice(const VecN& v, std::size_t start, std::size_t n) {
    if (start + n > static_cast<std::size_t>(v.size())) vistel2d::fatal("Matrix slicing out of bounds.");
    return v.data() + start;
}

inline Real generic_dot(const Real* a, const Real* b, std::size_t n) {
    Real sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// y += a x.
inline void generic_axpy(Real* y, Real a, const Real* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) y[i] += a * x[i];
}

// A multibody's joints only take freedom from its links: through a link, a row's J M⁻¹ Jᵀ lies
// between 0 and what it would be on the link as a free body (the slack covers rounding). One
// outside comes from a mass matrix float could not factor, whose inverse is no longer positive,
// and the row's effective mass means nothing.
inline constexpr Real MAX_LINK_DOT_EXCESS = 2.0f;

inline bool unsound_link_dot(Real dot, Real free_dot) {
    return !(dot >= 0.0f && dot <= free_dot * MAX_LINK_DOT_EXCESS);
}

// Makes the buffer at least n entries long, the new entries 0 and the others kept. It only
// grows, so that a step in a steady state allocates nothing.
inline void grow_generic_buffer(VecN& buffer, std::size_t n) {
    const auto old = buffer.size();
    if (static_cast<std::size_t>(old) >= n) return;
    buffer.conservativeResize(static_cast<Eigen::Index>(n));
    buffer.tail(buffer.size() - old).setZero();
}

// The world pose of a link, which poses its constraints at every substep: its multibody must be
// live ("No element at index") and hold the link.
inline const Iso2& link_world_pose(const MultibodyJointSet& multibodies, const MultibodyLinkId& link) {
    const Multibody& mb = multibodies[link.multibody];
    if (link.id >= mb.links.size()) vistel2d::fatal(MISSING_VALUE);
    return mb.links[link.id].world_pose;
}

}  // namespace dravik2d
