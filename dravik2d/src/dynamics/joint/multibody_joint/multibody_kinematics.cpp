/*
 * Computes a multibody's link poses and per-link Jacobians from its joint coordinates, writes
 * those poses back to the rigid bodies, and gives damped least-squares inverse-kinematics steps.
 * forward_kinematics walks the links in list order: it composes each link's world pose from its
 * parent's, then builds each link's Jacobian from its parent's Jacobian. The stored link Jacobians
 * are therefore current only after that call. forward_kinematics_single_branch repeats the same
 * pose and Jacobian steps on copies of the links of one root-first branch, optionally displaced,
 * and leaves the multibody unchanged; kinematic_branch produces such a branch.
 */
#include <algorithm>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

Eigen::Index at(std::size_t i) { return static_cast<Eigen::Index>(i); }

// J's linear rows += v⊥ × (J's angular row): the linear velocity that the angular velocity
// gives at offset v.
void add_lever_arm(MatN& j, Vec2 v) {
    // Example: with v = (1, 0), row 1 gains the angular row, so a turn moves a point one unit
    // along x in the y direction.
    j.row(0) += -v.y * j.row(2);
    j.row(1) += v.x * j.row(2);
}

}  // namespace

void compute_link_shifts(MultibodyLink& link, const Iso2& parent_pose, const RigidBody& parent_body,
                         const RigidBody& link_body) {
    // c0 is the parent's world centre of mass, c2 the joint anchor placed through the child's
    // frame-2 offset, and c3 the child's world centre of mass; c0 = (0,0), c2 = (1,0), c3 =
    // (1.5,0) give anchor_shift (1,0) and com_shift (0.5,0).
    const Vec2 c0 = parent_pose.transform_point(parent_body.mass_props.local_mass_properties.local_center_of_mass);
    const Vec2 c2 = link.world_pose.transform_point(link.joint.data.local_frame2.translation);
    const Vec2 c3 = link.world_pose.transform_point(link_body.mass_props.local_mass_properties.local_center_of_mass);
    link.anchor_shift = c2 - c0;
    link.com_shift = c3 - c2;
}

std::size_t Multibody::checked_parent(std::size_t i) const {
    const std::size_t p = links[i].parent_index;
    // Only the root may be its own parent, and callers use this for non-root links.
    if (p == i) vistel2d::fatal("Internal error: circular rigid body dependency.");
    if (p >= links.size()) vistel2d::fatal("Invalid parent index.");
    return p;
}

void Multibody::add_joint_jacobian(const MultibodyLink& link, Rot2 r, MatN& j) {
    const std::size_t d = link.joint.ndofs();
    // The joint's d columns start at assembly_id, so a 2-dof joint at assembly_id 3 needs at least
    // 5 columns.
    if (link.assembly_id + d > static_cast<std::size_t>(j.cols())) vistel2d::fatal("Matrix slicing out of bounds.");
    Mat3N unit = Mat3N::Zero();
    // The joint's Jacobian is expressed in the parent's world rotation times the joint's frame-1
    // rotation. It is written into the first d columns of a zeroed 3-row matrix, then added to the
    // joint's own columns.
    link.joint.jacobian(r * link.joint.data.local_frame1.rotation, unit.leftCols(at(d)));
    j.middleCols(at(link.assembly_id), at(d)) += unit.leftCols(at(d));
}

void Multibody::forward_kinematics(const RigidBodySet& bodies, bool take_body_pose) {
    // When the root body exists, a change of its body type switches the root joint between free
    // (starting at rest) and fixed, posed either at the body's pose or at the link's current pose.
    if (const RigidBody* root_body = bodies.get(links.front().body)) {
        const bool dynamic = root_body->body_type == RigidBodyType::Dynamic;
        if (dynamic != dynamic_root) {
            const Iso2 pose = take_body_pose ? root_body->pos.position : links.front().world_pose;
            if (dynamic) {
                make_root_free(pose, RigidBodyVelocity::zero());
            } else {
                make_root_fixed(pose);
            }
            dynamic_root = dynamic;
        }
        // A free root joint takes the body pose as its coordinates; a root joint with locked axes
        // instead moves its frame 1 onto the body pose.
        if (take_body_pose) {
            MultibodyJoint& joint = links.front().joint;
            if (joint.data.locked_axes.is_empty()) {
                joint.set_free_pos(root_body->pos.position);
            } else {
                joint.data.local_frame1 = root_body->pos.position;
            }
        }
    }

    MultibodyLink& root = links.front();
    // The root's pose comes only from its joint to the world.
    root.parent_pose = root.world_pose = root.joint.body_to_parent();
    for (std::size_t i = 1; i < links.size(); ++i) {
        const std::size_t p = checked_parent(i);
        MultibodyLink& link = links[i];
        link.parent_pose = link.joint.body_to_parent();
        link.world_pose = links[p].world_pose * link.parent_pose;
        const RigidBody& parent_body = bodies.index(links[p].body);
        const RigidBody& link_body = bodies.index(link.body);
        compute_link_shifts(link, links[p].world_pose, parent_body, link_body);
        if (link_body.body_type != RigidBodyType::Dynamic) {
            vistel2d::fatal("A rigid-body that is not at the root of a multibody must be dynamic.");
        }
    }

    const auto n = at(dof_count);
    for (std::size_t i = 0; i < links.size(); ++i) {
        MatN& j = link_jacobians[i];
        // A Jacobian is reallocated only when the dof count changed, so its storage is reused
        // between calls.
        if (j.cols() != n) j = MatN::Zero(3, n);
        const MultibodyLink& link = links[i];
        Rot2 r = Rot2::identity();
        if (i == 0) {
            j.setZero();
        } else {
            const std::size_t p = link.parent_index;
            // A child's Jacobian starts as its parent's, which gives the velocity of the parent's
            // centre of mass. The anchor lever arm carries it to the joint anchor, the joint's
            // columns are added in the parent's rotation, and the com lever arm moves it to this
            // body's centre of mass.
            copy_same_shape(j, link_jacobians[p]);
            add_lever_arm(j, link.anchor_shift);
            r = links[p].world_pose.rotation;
        }
        add_joint_jacobian(link, r, j);
        add_lever_arm(j, link.com_shift);
    }
}

void Multibody::update_rigid_bodies_internal(RigidBodySet& bodies, bool update_mass_properties, bool next_pose_only,
                                             bool change_tracking) const {
    for (const MultibodyLink& link : links) {
        // Bodies missing from the set are skipped; with change tracking, the body is fetched
        // through the accessor that records the modification.
        RigidBody* body = change_tracking ? bodies.get_mut_internal_with_modification_tracking(link.body)
                                          : bodies.get_mut_internal(link.body);
        if (body == nullptr) continue;
        body->pos.next_position = link.world_pose;
        // next_position always gets the link pose, while the current position gets it only when
        // next_pose_only is false.
        if (!next_pose_only) body->pos.position = link.world_pose;
        if (update_mass_properties) body->mass_props.update_world_mass_properties(link.world_pose);
    }
}

std::vector<std::size_t> Multibody::kinematic_branch(std::size_t link) const {
    std::vector<std::size_t> branch;
    std::size_t id = link;
    // Walks parent indices up to the root, then reverses the list, so the branch is root first:
    // with parents 3→1→0, link 3 gives [0, 1, 3].
    while (true) {
        const MultibodyLink& l = vistel2d::checked_at(links, id);
        branch.push_back(id);
        if (l.is_root()) break;
        id = l.parent_index;
    }
    std::reverse(branch.begin(), branch.end());
    return branch;
}

Iso2 Multibody::forward_kinematics_single_branch(const RigidBodySet& bodies, std::span<const std::size_t> branch,
                                                 std::optional<std::span<const Real>> displacement,
                                                 MatN* out_jacobian) const {
    if (out_jacobian != nullptr) {
        if (out_jacobian->cols() != at(dof_count)) {
            *out_jacobian = MatN::Zero(3, at(dof_count));
        } else {
            out_jacobian->setZero();
        }
    }
    // Each link is copied, so displacements and poses never touch the stored links; the first
    // branch entry is posed by its own joint alone, as a root.
    std::optional<MultibodyLink> previous;
    for (std::size_t id : branch) {
        MultibodyLink link = vistel2d::checked_at(links, id);
        if (displacement) {
            // An assembly_id equal to the vector's size is accepted and yields an empty span.
            if (link.assembly_id > displacement->size()) vistel2d::fatal_index(link.assembly_id, displacement->size());
            link.joint.apply_displacement(displacement->subspan(link.assembly_id));
        }
        Rot2 r = Rot2::identity();
        link.parent_pose = link.joint.body_to_parent();
        if (!previous) {
            link.world_pose = link.parent_pose;
        } else {
            link.world_pose = previous->world_pose * link.parent_pose;
            compute_link_shifts(link, previous->world_pose, bodies.index(previous->body), bodies.index(link.body));
            if (out_jacobian != nullptr) add_lever_arm(*out_jacobian, link.anchor_shift);
            r = previous->world_pose.rotation;
        }
        if (out_jacobian != nullptr) {
            add_joint_jacobian(link, r, *out_jacobian);
            add_lever_arm(*out_jacobian, link.com_shift);
        }
        previous = std::move(link);
    }
    // An empty branch gives the identity pose.
    return previous ? previous->world_pose : Iso2::identity();
}

void Multibody::apply_displacements(std::span<const Real> displacement) {
    for (MultibodyLink& link : links) {
        // Only joint coordinates change here; world poses and Jacobians stay as they were until
        // forward_kinematics runs again.
        if (link.assembly_id > displacement.size()) vistel2d::fatal_index(link.assembly_id, displacement.size());
        link.joint.apply_displacement(displacement.subspan(link.assembly_id));
    }
}

void Multibody::inverse_kinematics_delta(std::size_t link, const SpatialVector& desired_movement,
                                         Real damping_factor, VecN& displacements) const {
    // Uses the Jacobian stored by the last forward_kinematics for that link; an out-of-range link
    // is fatal.
    inverse_kinematics_delta_with_jacobian(vistel2d::checked_at(link_jacobians, link), desired_movement,
                                           damping_factor, displacements);
}

void Multibody::inverse_kinematics_delta_with_jacobian(const MatN& jacobian, const SpatialVector& desired_movement,
                                                       Real damping, VecN& displacements) {
    if (jacobian.rows() != 3 || displacements.size() != jacobian.cols()) vistel2d::fatal("Gemv: dimensions mismatch.");
    // Damped least squares: the step Jᵀ(JJᵀ + λ²I)⁺Δx is added onto displacements, so repeated
    // calls accumulate. The λ² term keeps the 3×3 system away from singular when the link cannot
    // move in some direction, and λ = 0 gives the plain pseudo-inverse step.
    const Mat3N a = jacobian * jacobian.transpose() + Mat3N::Identity() * (damping * damping);
    const SpatialVector step = pseudo_inverse3(a, 1.0e-5f) * desired_movement;
    displacements += jacobian.transpose() * step;
}

}  // namespace dravik2d
