#include "dravik2d/src/dynamics/solver/categorization.hpp"

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

bool is_link(const MultibodyJointSet& multibodies, const std::optional<RigidBodyHandle>& body) {
    return body && multibodies.rigid_body_link(*body) != nullptr;
}

}  // namespace

void categorize_contacts(const MultibodyJointSet& multibodies, std::span<ContactManifold* const> manifolds,
                         std::span<const std::size_t> manifold_indices, std::vector<std::size_t>& out_one_body,
                         std::vector<std::size_t>& out_two_body, std::vector<std::size_t>& out_generic_one_body,
                         std::vector<std::size_t>& out_generic_two_body) {
    for (const std::size_t i : manifold_indices) {
        const ContactManifoldData& m = vistel2d::checked_at(manifolds, i)->data;
        const bool generic = is_link(multibodies, m.rigid_body1) || is_link(multibodies, m.rigid_body2);
        const bool one_body = m.relative_dominance != 0;
        if (generic) {
            (one_body ? out_generic_one_body : out_generic_two_body).push_back(i);
        } else {
            (one_body ? out_one_body : out_two_body).push_back(i);
        }
    }
}

void categorize_joints(const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
                       std::span<const Edge<ImpulseJoint>> joints, std::span<const EdgeIndex> joint_indices,
                       std::vector<std::size_t>& out_one_body, std::vector<std::size_t>& out_two_body,
                       std::vector<std::size_t>& out_generic_one_body, std::vector<std::size_t>& out_generic_two_body) {
    for (const EdgeIndex i : joint_indices) {
        const ImpulseJoint& joint = vistel2d::checked_at(joints, i).weight;
        const RigidBody& rb1 = bodies.index(joint.body1);
        const RigidBody& rb2 = bodies.index(joint.body2);
        const bool generic = is_link(multibodies, joint.body1) || is_link(multibodies, joint.body2);
        const bool one_body = rb1.body_type != RigidBodyType::Dynamic || rb2.body_type != RigidBodyType::Dynamic;
        if (generic) {
            (one_body ? out_generic_one_body : out_generic_two_body).push_back(i);
        } else {
            (one_body ? out_one_body : out_two_body).push_back(i);
        }
    }
}

}  // namespace dravik2d
