#include "dravik2d/src/dynamics/solver/contact_constraint/generic_contact_side.hpp"

namespace dravik2d {

GenericContactBody GenericContactBody::of(const RigidBodySet& bodies, MultibodyJointSet& multibodies,
                                          RigidBodyHandle handle) {
    GenericContactBody b;
    b.body = &bodies.index(handle);
    b.dynamic = b.body->body_type == RigidBodyType::Dynamic;
    if (const MultibodyLinkId* link = multibodies.rigid_body_link(handle)) {
        b.multibody = &multibodies.index_mut(link->multibody);
        b.link = *link;
        b.index = b.multibody->solver_offset;
        b.ndofs = b.multibody->dof_count;
    } else if (b.dynamic) {
        b.index = b.body->island.island_offset;
    }
    return b;
}

Real GenericContactBody::projected_mass(Vec2 dir, Real torque, Real angular_jac, std::size_t& j,
                                        VecN& jacobians) const {
    if (multibody != nullptr) return multibody->fill_jacobians(link.id, dir, torque, j, jacobians).first;
    if (!dynamic) return 0.0f;
    return body->mass_props.effective_inverse_mass.component_mul(dir).dot(dir) + angular_jac * angular_jac;
}

}  // namespace dravik2d
