#pragma once

#include <cstddef>
#include <optional>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"
#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// One body of a generic contact as its constraints are generated: a multibody link, whose rows
// are Jacobian rows over its multibody's degrees of freedom, or a plain body.
struct GenericContactBody {
    const RigidBody* body = nullptr;
    // Null for a body that is no link.
    Multibody* multibody = nullptr;
    MultibodyLinkId link{};
    // The multibody's `solver_offset` for a link, the island offset of a dynamic body, else 0.
    std::size_t index = 0;
    // The multibody's degrees of freedom; 0 for a body that is no link.
    std::size_t ndofs = 0;
    bool dynamic = false;

    // The body at `handle`, which must be live ("No element at index"), as is its multibody.
    static GenericContactBody of(const RigidBodySet& bodies, MultibodyJointSet& multibodies, RigidBodyHandle handle);

    // The inverse mass of the body against a unit force along `dir` (torque `torque`) at a contact
    // point: for a link J M⁻¹ Jᵀ of the row, whose Jacobian and solved copy are written at `j`
    // (advanced); for a dynamic body (im ∘ dir) · dir + angular_jac²; else 0.
    Real projected_mass(Vec2 dir, Real torque, Real angular_jac, std::size_t& j, VecN& jacobians) const;
    // What `projected_mass` would be were the body free of its joints: `free_link_dot` for a link,
    // else `mass` itself.
    Real free_mass(Real mass, Vec2 dir, Real torque) const {
        return multibody != nullptr ? free_link_dot(*body, dir, torque) : mass;
    }
    // Whether `projected_mass` gave a link's row, written at `j_row`, a value its joints cannot
    // (`unsound_link_dot` of it and `free_mass`) or one only damping bears (`Multibody::damping_borne`).
    bool unsound_row(Real mass, Real free, const VecN& jacobians, std::size_t j_row) const {
        if (multibody == nullptr) return false;
        if (unsound_link_dot(mass, free)) return true;
        return ndofs != 0 && multibody->damping_borne(generic_slice(jacobians, j_row, 2 * ndofs) + ndofs, mass);
    }
    // What a constraint reads of the body: no inverse mass when it is not dynamic.
    ContactBodyInputs inputs() const {
        ContactBodyInputs in = contact_body_inputs(*body);
        if (!dynamic) in.inv_mass = Vec2{};
        return in;
    }
};

// A link's contact row at `row` (its n entries, then their image under the inverse mass matrix)
// once the multibody's mass matrix changed within the step: the image taken again under the
// current matrix. Returns the row's J M⁻¹ Jᵀ, or nothing when the current matrix gives the row no
// mass or only damping bears it (the row is then inert, as a joint row of the link would be).
std::optional<Real> resolve_link_row(Multibody& multibody, VecN& jacobians, std::size_t row);

// The mass of a row through two links of one multibody (n degrees of freedom), their rows at
// `row1` and `row2` with masses m1 and m2: m1 + m2 and the cross terms, or nothing when the cross
// terms cancel all but float rounding of it.
std::optional<Real> link_pair_dot(const VecN& jacobians, std::size_t row1, std::size_t row2, std::size_t n, Real m1,
                                  Real m2);

// Whether a contact row through links keeps of its sides' free masses (`free`, their sum) only
// what rounding leaves: its direction lies across every motion the joints leave (a prismatic link
// along a face it touches, turned by a rounding from it). Its dot is then the rounding of the
// Jacobian squared, and its inverse drives impulses of 1e17 that the link cannot feel and a body
// freed of its joints later gets as its warm start. Such a row is inert, as a joint row that the
// locks span is (`spanned_by_locks`).
inline bool starved_contact_row(Real dot, Real free) { return spanned_by_locks(dot, free); }

// The rows of a multibody two-body contact: each side a link's Jacobian rows (written at `j`, which
// they advance), a dynamic body's plain terms, or nothing. No two-point block.
// A row whose value through a link is not what the link's joints allow (`unsound_link_dot`), that
// only damping bears, or that the joints starve (`starved_contact_row`), is inert, as the link's
// joint rows are.
struct GenericTwoBodyRows {
    const GenericContactBody& b1;
    const GenericContactBody& b2;
    std::size_t& j;
    VecN& jacobians;

    ContactRowTerms<Real> row(Vec2 dir, Vec2 r1, Vec2 r2) const;
};

// The rows of a multibody one-body contact: the solved link's Jacobian rows alone, inert when
// unsound or starved as above.
struct GenericOneBodyRows {
    const GenericContactBody& b2;
    std::size_t& j;
    VecN& jacobians;

    ContactRowTerms<Real> row(Vec2 dir, Vec2, Vec2 r2) const {
        const Real torque = r2.perp(-dir);
        const std::size_t j2 = j;
        const Real m = b2.projected_mass(-dir, torque, 0.0f, j, jacobians);
        const Real free = b2.free_mass(m, -dir, torque);
        const bool inert = b2.unsound_row(m, free, jacobians, j2) || starved_contact_row(m, free);
        return {0.0f, 0.0f, inert ? 0.0f : inv(m)};
    }
};

}  // namespace dravik2d
