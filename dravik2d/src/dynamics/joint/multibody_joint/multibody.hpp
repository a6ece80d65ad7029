#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/index_sequence.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_link.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_workspace.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// J M⁻¹ Jᵀ of a unit force and torque on a link's body were the body free, with the mass its
// multibody counts; infinite when it counts none along them (a massless link moves with the
// others). A multibody's joints only take freedom away, so a row's value through the link lies
// between 0 and this.
Real free_link_dot(const RigidBody& body, Vec2 unit_force, Real unit_torque);

// A link body's mass per axis and angular inertia as its multibody counts them.
struct LinkMass {
    Vec2 m;
    Real i = 0.0f;
};

// One articulated body in reduced coordinates: a tree of links (rigid bodies), each attached to
// its parent by a `MultibodyJoint`. Its state is the joint coordinates and one vector of
// generalized velocities; the link poses and velocities derived from them are written back
// into the bodies.
//
// Float guards. The mass matrices are dense and factored in float. Where a link weighs nothing
// against others in float, or only damping resists a motion, they and their solves hold rounding
// as if it were motion, and a row or a substep throws the multibody to thousands of m/s or NaN.
// Five guards keep that rounding out, each where it would enter:
// 1. `hold_lost_dofs`, first stage of `update_motion`: a degree of freedom whose links weigh
//    nothing against the links beyond a free joint is held, left out of the matrices as a
//    kinematic one, its motion handed on to those links.
// 2. `cap_energy_gain`, last stage of `update_motion`: a substep's accelerations give no more
//    kinetic energy than the bodies' forces do work (the velocity-product terms, taken
//    explicitly, would add some on every substep).
// 3. `damping_borne`: a constraint row that moves the multibody mostly where only damping
//    resists, or whose image under the inverse mass matrix is mostly rounding, is left inert.
// 4. `unsound_link_dot` (solver/generic_rows.hpp; joint rows ask it through
//    `unsound_link_reach`): a row whose J M⁻¹ Jᵀ through a link lies outside what the link's
//    joints allow is left inert.
// 5. `resolve_generic_contact_rows` (solver/velocity_solver.cpp): once the matrices change within
//    a step, the contact rows through links take their image under the new matrix again.
//
// Invariants: n = `dof_count` = the length of `velocities`, `damping` and `accelerations` = the
// sum of the links' joint degrees of freedom; link i's entries are [assembly_id, + its count),
// contiguous in link order; a link's parent comes before it.
struct Multibody {
    std::vector<MultibodyLink> links;
    VecN velocities;
    VecN damping;
    VecN accelerations;
    // Per link, 3 × n: generalized velocities to the velocity of the link's centre of mass and
    // its angular velocity, world axes.
    std::vector<MatN> link_jacobians;
    // Used by constraint rows.
    MatN mass_matrix;
    LuFactorization mass_lu;
    // Used for the accelerations: also holds the velocity-product terms.
    MatN accel_mass_matrix;
    LuFactorization accel_mass_lu;
    // The degrees of freedom left out of both mass matrices: those of kinematic joints and the
    // held ones.
    IndexSequence kinematic_dofs;
    // Whether a kinematic joint's degrees of freedom are among them.
    bool kinematic_driven = false;
    // Per degree of freedom, whether the last `hold_lost_dofs` held it.
    std::vector<std::uint8_t> held_dofs;
    std::size_t dof_count = 0;
    // Whether the root joint is the free joint of a dynamic root body.
    bool dynamic_root = false;
    // Where this multibody's velocities start in the solver's generalized velocities.
    std::size_t solver_offset = 0;
    // Whether links of this multibody may collide with each other.
    bool self_contacts = true;
    MultibodyWorkspace scratch;
    std::vector<MatN> coriolis_linear;
    std::vector<MatN> coriolis_angular;
    MatN coriolis_impulse;
    // The time step whose damping terms the mass matrices hold (damping·dt on the diagonal).
    Real mass_dt = 0.0f;
    // Per link, the masses the mass matrices count for it (`link_jacobians` rows x, y, angle).
    std::vector<LinkMass> link_masses;
    // Whether the last `update_dynamics` found every link's masses as the one before it counted.
    bool link_masses_kept = false;

    static Multibody new_() { return with_self_contacts(true); }
    static Multibody with_self_contacts(bool self_contacts);
    // One link, the body, on a free root joint; the next forward kinematics settles its type.
    static Multibody with_root(RigidBodyHandle body, bool self_contacts);

    std::size_t ndofs() const { return dof_count; }
    std::size_t num_links() const { return links.size(); }
    const MultibodyLink& root() const { return links.front(); }
    // A position beyond the links is a fatal index error.
    const MultibodyLink& link(std::size_t id) const;
    MultibodyLink& link_mut(std::size_t id);

    // Attaches `rhs`'s root under link `parent` with `joint`; rhs's root coordinates and
    // velocities are dropped, the joint's entries start at zero.
    void append(Multibody rhs, std::size_t parent, MultibodyJoint joint);

    // Splits at link k, consuming this multibody. Without `joint_only` link k is dropped and
    // each of its children roots a piece; with it, link k roots a piece. The old root's piece
    // comes first and keeps its root joint and velocities; every other piece starts on a root
    // fixed at its world pose, which the next forward kinematics frees for a dynamic body.
    std::vector<Multibody> remove_link(std::size_t k, bool joint_only) &&;

    // Frees the root at `pose` with the given initial velocity (a dynamic root body).
    void make_root_free(const Iso2& pose, const RigidBodyVelocity& velocity);
    // Fixes the root at `pose` (any other root body type); its degrees of freedom are dropped.
    void make_root_fixed(const Iso2& pose);

    // Takes the root type (and with take_body_pose the root pose) from the root body, places
    // every link and recomputes the link Jacobians.
    void forward_kinematics(const RigidBodySet& bodies, bool take_body_pose);
    void update_rigid_bodies(RigidBodySet& bodies, bool update_mass_properties) {
        update_rigid_bodies_internal(bodies, update_mass_properties, false, true);
    }
    // Writes the link poses into the live link bodies.
    void update_rigid_bodies_internal(RigidBodySet& bodies, bool update_mass_properties, bool next_pose_only,
                                      bool change_tracking) const;

    // The links from the root to `link`, root first.
    std::vector<std::size_t> kinematic_branch(std::size_t link) const;
    Iso2 forward_kinematics_single_link(const RigidBodySet& bodies, std::size_t link,
                                        std::optional<std::span<const Real>> displacement, MatN* out_jacobian) const {
        return forward_kinematics_single_branch(bodies, kinematic_branch(link), displacement, out_jacobian);
    }
    // The world pose of the branch's last link for the current coordinates plus an optional
    // displacement, and optionally its Jacobian; the multibody is not changed.
    Iso2 forward_kinematics_single_branch(const RigidBodySet& bodies, std::span<const std::size_t> branch,
                                          std::optional<std::span<const Real>> displacement,
                                          MatN* out_jacobian) const;
    void apply_displacements(std::span<const Real> displacement);

    // One damped least-squares step towards moving the link by `desired_movement`; accumulates
    // into `displacements` (n entries).
    void inverse_kinematics_delta(std::size_t link, const SpatialVector& desired_movement, Real damping_factor,
                                  VecN& displacements) const;
    static void inverse_kinematics_delta_with_jacobian(const MatN& jacobian, const SpatialVector& desired_movement,
                                                       Real damping, VecN& displacements);

    // The solver's update of a substep of length dt, in stages: `hold_lost_dofs`,
    // `update_dynamics`, `update_acceleration`, `cap_energy_gain`. The velocities may change
    // (held degrees of freedom); the caller takes them back with the accelerations.
    void update_motion(Real dt, RigidBodySet& bodies);
    // Holds, at zero velocity relative to its parent, a link's degree of freedom along which the
    // link and what moves rigidly with it weigh nothing in float against the links beyond a joint
    // freeing all three axes further down. The mass matrix holds the motion moving the link alone
    // only as rounding of those links' entries, and would solve rows on them into it at any
    // speed. Zeroes the held velocities, handing the motion each lent to the first links beyond
    // (which keep their world motion), and marks them in `held_dofs` for `update_dynamics`.
    void hold_lost_dofs(const RigidBodySet& bodies);
    // Link body velocities from the generalized velocities (written untracked), both mass
    // matrices and their factorisations. The matrices leave out the degrees of freedom of
    // kinematic joints and those the last `hold_lost_dofs` held at this n.
    void update_dynamics(Real dt, RigidBodySet& bodies);
    // The free generalized accelerations under the bodies' forces.
    void update_acceleration(const RigidBodySet& bodies);
    // Writes, at j_id, the generalized row of a unit force and torque on the link and its image
    // under the inverse mass matrix, advancing j_id by 2n; returns (J M⁻¹ Jᵀ, J·velocities).
    std::pair<Real, Real> fill_jacobians(std::size_t link, Vec2 unit_force, Real unit_torque, std::size_t& j_id,
                                         VecN& jacobians);
    // v := M⁻¹ v (n entries) with the mass matrix of the constraint rows, through the kinematic
    // reordering: the entries of kinematic degrees of freedom end at 0.
    void inv_mass_mul(Eigen::Ref<MatN> v) { solve_mass(mass_lu, v); }
    // Whether a constraint row of J M⁻¹ Jᵀ `dot`, whose image under the inverse mass matrix is
    // `solved` (n entries), moves the multibody mostly where only damping resists it: dot is
    // solvedᵀ M solved, and the damping terms bear more than half of it. So is a row whose dot
    // lies further than rounding from that energy summed from the links' motions and damping:
    // its image is then mostly rounding, and its dot no measure of the motion it makes. Such a
    // row is met by a motion without inertia (a link body without angular inertia turning about
    // its centre of mass, its joint's anchor swinging round it), at any speed; the
    // velocity-product terms of that speed, taken as real motion, then throw the multibody to
    // NaN within a few substeps.
    bool damping_borne(const Real* solved, Real dot) const;
    // The generalized velocities from a link's first degree of freedom (its `assembly_id`) on.
    std::span<const Real> velocities_from(std::size_t assembly_id) const;

private:
    // Grows the three generalized vectors to n entries with zeros.
    void resize_dofs(std::size_t n);
    // The parent of link i, after checking it.
    std::size_t checked_parent(std::size_t i) const;
    // Adds the joint's unit motions, for world frame rotation r, into the link's columns of j.
    static void add_joint_jacobian(const MultibodyLink& link, Rot2 r, MatN& j);
    // Link i's velocity-product terms into the accelerations' mass matrix, w_i being its body's
    // angular velocity. `coriolis_linear`[i] (C) is the velocity-product (centripetal and
    // Coriolis) acceleration of the link's centre of mass linearised in the generalized
    // velocities: its rate of change with them. The accelerations take these terms implicitly,
    // as they take damping: the matrix gains dt·Jᵀ·diag(m)·C. Reads the parent's C: links in
    // order.
    void add_velocity_products(std::size_t i, Real w_i, const LinkMass& mass, Real dt, const RigidBodySet& bodies);
    // Scales back the accelerations so that velocities + accelerations·dt hold no more kinetic
    // energy, under the new mass matrix, than the velocities held (`before`) under the old one
    // plus the work the bodies' forces do over dt. The velocity-product terms only trade the
    // energy the configuration's change moves; taken in one explicit push, a link turning by
    // radians per substep gains energy from them in proportion to the square of that angle, and
    // gains it again on the next substep. Left as computed where a link's masses changed and
    // where a kinematic joint drives the multibody (it is a source of energy); the caller skips
    // it where the old matrix is not this multibody's.
    void cap_energy_gain(Real dt, const RigidBodySet& bodies, Real before);
    // Solves for the first D entries through the kinematic reordering.
    void solve_mass(LuFactorization& lu, Eigen::Ref<MatN> v) const;
    // Link i's centre-of-mass and angular velocity at generalized velocities v (n entries).
    std::array<Real, 3> link_motion(std::size_t i, const Real* v) const;
    // ½ vᵀ M v under the constraint rows' mass matrix (n entries; through the kinematic
    // reordering, the entries left out count nothing).
    Real matrix_energy(const VecN& v) const;
    // The power of the link bodies' forces, each along the masses its link has, at generalized
    // velocities v.
    Real force_power(const RigidBodySet& bodies, const VecN& v) const;
};

// The anchor and centre-of-mass shifts of a link whose parent lies at `parent_pose`.
void compute_link_shifts(MultibodyLink& link, const Iso2& parent_pose, const RigidBody& parent_body,
                         const RigidBody& link_body);

}  // namespace dravik2d
