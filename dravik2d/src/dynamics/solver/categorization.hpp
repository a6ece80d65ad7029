#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"

namespace dravik2d {

// Whether a manifold makes a two-body constraint, plain or generic (else a one-body one).
inline bool moves_both_bodies(const ContactManifoldData& m) { return m.relative_dominance == 0; }

// Sorts an island's manifolds into the four constraint kinds, appending their indices in order.
// A manifold whose relative dominance is not 0 moves only one body, and is generic when that
// body is a multibody link; one whose relative dominance is 0 is generic when either body is a
// link. The bodies' types do not matter. An index beyond the manifold list is fatal.
void categorize_contacts(const MultibodyJointSet& multibodies, std::span<ContactManifold* const> manifolds,
                         std::span<const std::size_t> manifold_indices, std::vector<std::size_t>& out_one_body,
                         std::vector<std::size_t>& out_two_body, std::vector<std::size_t>& out_generic_one_body,
                         std::vector<std::size_t>& out_generic_two_body);

// The same for the joints at the given edge positions: one-body when a body is not dynamic, and
// then generic when the dynamic body is a multibody link; two-body otherwise, generic when
// either body is a link. A stale body is fatal, "No element at index".
void categorize_joints(const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
                       std::span<const Edge<ImpulseJoint>> joints, std::span<const EdgeIndex> joint_indices,
                       std::vector<std::size_t>& out_one_body, std::vector<std::size_t>& out_two_body,
                       std::vector<std::size_t>& out_generic_one_body, std::vector<std::size_t>& out_generic_two_body);

}  // namespace dravik2d
