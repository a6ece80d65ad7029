#include "dravik2d/src/dynamics/solver/categorization.hpp"

#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

bool is_link(const MultibodyJointSet& multibodies, OptionalHandle<RigidBodyHandle> body) {
    return body && multibodies.rigid_body_link(*body) != nullptr;
}

}  // namespace

void categorize_contacts(const MultibodyJointSet& multibodies, std::span<ContactManifold* const> manifolds,
                         std::span<const std::size_t> manifold_indices, std::vector<std::size_t>& out_one_body,
                         std::vector<std::size_t>& out_two_body, std::vector<std::size_t>& out_generic_one_body,
                         std::vector<std::size_t>& out_generic_two_body) {
    // Without multibodies no body is a link: the manifolds' body handles, often on another
    // cache line than the dominance, are then not read.
    if (multibodies.num_multibodies() == 0) {
        for (const std::size_t i : manifold_indices) {
            const ContactManifoldData& m = vistel2d::checked_at(manifolds, i)->data;
            (moves_both_bodies(m) ? out_two_body : out_one_body).push_back(i);
        }
        return;
    }
    for (const std::size_t i : manifold_indices) {
        const ContactManifoldData& m = vistel2d::checked_at(manifolds, i)->data;
        if (moves_both_bodies(m)) {
            const bool generic = is_link(multibodies, m.rigid_body1) || is_link(multibodies, m.rigid_body2);
            (generic ? out_generic_two_body : out_two_body).push_back(i);
        } else {
            // Only the solved body decides: a link on the other side (a fixed root, say) moves on
            // its own, as any body of a higher dominance does.
            (is_link(multibodies, OneBodyContactFrame::solved_body(m)) ? out_generic_one_body : out_one_body).push_back(i);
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
        // A joint of a body to itself has internal forces only, which cancel. As rows, the two
        // ends' updates of the one velocity would not cancel: the error between its anchors,
        // which nothing can close, would push the body harder every substep.
        if (joint.body1 == joint.body2) continue;
        if (rb1.body_type == RigidBodyType::Dynamic && rb2.body_type == RigidBodyType::Dynamic) {
            const bool generic = is_link(multibodies, joint.body1) || is_link(multibodies, joint.body2);
            (generic ? out_generic_two_body : out_two_body).push_back(i);
        } else {
            // Only the solved (dynamic) body decides: a fixed or kinematic link stands as the
            // fixed body of a plain one-body joint.
            const RigidBodyHandle solved = rb2.body_type == RigidBodyType::Dynamic ? joint.body2 : joint.body1;
            (is_link(multibodies, solved) ? out_generic_one_body : out_one_body).push_back(i);
        }
    }
}

}  // namespace dravik2d
