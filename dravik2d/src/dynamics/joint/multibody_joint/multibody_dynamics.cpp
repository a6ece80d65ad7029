#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

Eigen::Index at(std::size_t i) { return static_cast<Eigen::Index>(i); }

// How far a row's J M⁻¹ Jᵀ may lie from the energy its image gives the multibody, as a share of
// it: tens of thousands of float epsilons, far above what a sound solve rounds.
constexpr Real MAX_IMAGE_ROUNDING = 1.0e-2f;

// ω × v for a scalar ω: (−ω·v.y, ω·v.x).
Vec2 cross(Real w, Vec2 v) { return {-w * v.y, w * v.x}; }

// The rows of a 2 × n matrix get u⊥ ⊗ r: −u.y·r added to the x row, u.x·r to the y row.
// A row of a column-major matrix has a stride: the reference takes it as is, without a copy.
using RowRef = Eigen::Ref<const Eigen::Matrix<Real, 1, Eigen::Dynamic>, 0, Eigen::InnerStride<>>;

void add_perp_outer(MatN& c, Vec2 u, const RowRef& r) {
    c.row(0) += -u.y * r;
    c.row(1) += u.x * r;
}

// m += Jᵀ·diag(d)·J, J being 3 × n.
void add_quadratic_form(MatN& m, const MatN& j, Real dx, Real dy, Real da) {
    const Eigen::Index n = j.cols();
    for (Eigen::Index b = 0; b < n; ++b) {
        const Real jx = dx * j(0, b);
        const Real jy = dy * j(1, b);
        const Real ja = da * j(2, b);
        for (Eigen::Index a = 0; a < n; ++a) m(a, b) += j(0, a) * jx + j(1, a) * jy + j(2, a) * ja;
    }
}

// m += Jᵀ·K, J and K being 3 × n.
void add_transpose_product(MatN& m, const MatN& j, const MatN& k) {
    const Eigen::Index n = j.cols();
    for (Eigen::Index b = 0; b < n; ++b) {
        for (Eigen::Index a = 0; a < n; ++a) m(a, b) += j(0, a) * k(0, b) + j(1, a) * k(1, b) + j(2, a) * k(2, b);
    }
}

// out += Jᵀ·(f.x, f.y, τ).
void add_transpose_mul(Eigen::Ref<VecN> out, const MatN& j, Vec2 f, Real torque) {
    if (j.cols() != out.size()) vistel2d::fatal("Gemv: dimensions mismatch.");
    for (Eigen::Index a = 0; a < j.cols(); ++a) out[a] += j(0, a) * f.x + j(1, a) * f.y + j(2, a) * torque;
}

// A link's joint sets its motion, so the body's own locked axes are left out: counted as the
// inverse masses they zero, they would leave the link massless along them, free to slide there
// at any speed (a prismatic axis near a locked one).
LinkMass link_mass(const RigidBody& body) {
    const MassProperties& local = body.mass_props.local_mass_properties;
    const Real s = simd_inv(local.inverse_angular_inertia_sqrt);
    return {Vec2::repeat(inv(local.inverse_mass)), s * s};
}

// A joint freeing all three axes: its own degrees of freedom can undo any motion the parent lends
// its link, so the links beyond it need not follow the parent's degrees of freedom.
bool frees_all_axes(const MultibodyJoint& joint) { return !joint.kinematic && joint.ndofs() == SPATIAL_DIM; }

// A link's term of the mass matrix's diagonal entry k, its Jacobian being j.
Real diagonal_term(const MatN& j, Eigen::Index k, const LinkMass& m) {
    return j(0, k) * (m.m.x * j(0, k)) + j(1, k) * (m.m.y * j(1, k)) + j(2, k) * (m.i * j(2, k));
}

// Where a link lies from the link whose degrees of freedom are weighed.
constexpr std::uint8_t OUTSIDE = 0;
constexpr std::uint8_t MOVES_WITH = 1;
constexpr std::uint8_t BEYOND = 2;

}  // namespace

Real free_link_dot(const RigidBody& body, Vec2 unit_force, Real unit_torque) {
    const LinkMass mass = link_mass(body);
    const auto term = [](Real a, Real m) {
        if (a == 0.0f) return 0.0f;
        return m == 0.0f ? std::numeric_limits<Real>::infinity() : a * a / m;
    };
    return term(unit_force.x, mass.m.x) + term(unit_force.y, mass.m.y) + term(unit_torque, mass.i);
}

void Multibody::hold_lost_dofs(const RigidBodySet& bodies) {
    held_dofs.assign(dof_count, 0);
    if (std::none_of(links.begin() + 1, links.end(), [](const MultibodyLink& l) { return frees_all_axes(l.joint); })) {
        return;
    }
    std::vector<std::uint8_t>& side = scratch.link_sides;
    side.assign(links.size(), OUTSIDE);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const MultibodyLink& link = links[i];
        const std::size_t d = link.joint.ndofs();
        if (d == 0 || link.joint.kinematic) continue;
        side[i] = MOVES_WITH;
        bool any_beyond = false;
        for (std::size_t l = i + 1; l < links.size(); ++l) {
            const std::size_t p = links[l].parent_index;
            const std::uint8_t s = p < i || p >= l ? OUTSIDE : side[p];
            side[l] = s == MOVES_WITH && frees_all_axes(links[l].joint) ? BEYOND : s;
            any_beyond = any_beyond || side[l] == BEYOND;
        }
        if (!any_beyond) continue;
        for (std::size_t k = link.assembly_id; k < link.assembly_id + d; ++k) {
            Real with = 0.0f;
            Real beyond = 0.0f;
            for (std::size_t l = i; l < links.size(); ++l) {
                if (side[l] == OUTSIDE) continue;
                const Real t = diagonal_term(link_jacobians[l], at(k), link_mass(bodies.index(links[l].body)));
                (side[l] == BEYOND ? beyond : with) += t;
            }
            // The links moving with the degree of freedom lost in the rounding of the others.
            if (!(with > 0.0f && beyond > 0.0f && beyond + with == beyond)) continue;
            held_dofs[k] = 1;
            const Real vk = velocities[at(k)];
            if (vk == 0.0f) continue;
            // The first links beyond take up the motion the degree of freedom lent them.
            for (std::size_t l = i + 1; l < links.size(); ++l) {
                if (side[l] != BEYOND || side[links[l].parent_index] != MOVES_WITH) continue;
                const MatN& j = link_jacobians[l];
                const Eigen::Index own = at(links[l].assembly_id);
                const Mat3N unit = j.middleCols<SPATIAL_DIM>(own);
                const Eigen::Matrix<Real, 3, 1> lent = j.col(at(k)) * vk;
                velocities.segment<SPATIAL_DIM>(own) += unit.partialPivLu().solve(lent);
            }
            velocities[at(k)] = 0.0f;
        }
    }
}

void Multibody::update_dynamics(Real dt, RigidBodySet& bodies) {
    MultibodyLink& root = links.front();
    root.relative_velocity = root.joint.jacobian_mul_coordinates(velocities_from(root.assembly_id));
    RigidBody& root_body = bodies.index_mut_internal(root.body);
    root_body.velocity = root.relative_velocity;
    for (std::size_t i = 1; i < links.size(); ++i) {
        const std::size_t p = checked_parent(i);
        MultibodyLink& link = links[i];
        const RigidBody& parent_body = bodies.index(links[p].body);
        const RigidBodyVelocity parent_velocity = parent_body.velocity;
        const Vec2 parent_com = parent_body.mass_props.world_center_of_mass;
        RigidBody& body = bodies.index_mut_internal(link.body);
        const RigidBodyVelocity v = link.joint.jacobian_mul_coordinates(velocities_from(link.assembly_id));
        const Rot2 r = links[p].world_pose.rotation * link.joint.data.local_frame1.rotation;
        link.relative_velocity = {r * v.linvel, v.angvel};
        RigidBodyVelocity out = parent_velocity + link.relative_velocity;
        out.linvel += cross(parent_velocity.angvel, body.mass_props.world_center_of_mass - parent_com);
        out.linvel += cross(v.angvel, link.com_shift);
        body.velocity = out;
    }

    const std::size_t n = dof_count;
    if (n == 0) return;
    const auto nn = at(n);
    if (mass_matrix.cols() != nn) {
        mass_matrix = MatN::Zero(nn, nn);
        accel_mass_matrix = MatN::Zero(nn, nn);
    } else {
        mass_matrix.setZero();
        accel_mass_matrix.setZero();
    }
    kinematic_dofs.clear();
    kinematic_driven = false;
    if (coriolis_linear.size() != links.size() || coriolis_impulse.cols() != nn) {
        coriolis_linear.assign(links.size(), MatN::Zero(2, nn));
        coriolis_angular.assign(links.size(), MatN::Zero(1, nn));
        coriolis_impulse = MatN::Zero(3, nn);
    }

    // Holds of another n (or none yet) name other degrees of freedom.
    const bool holds = held_dofs.size() == n;
    link_masses_kept = link_masses.size() == links.size();
    link_masses.resize(links.size());
    std::size_t a = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const MultibodyLink& link = links[i];
        const RigidBody& body = bodies.index(link.body);
        const LinkMass mass = link_mass(body);
        const LinkMass& was = link_masses[i];
        link_masses_kept = link_masses_kept && was.m.x == mass.m.x && was.m.y == mass.m.y && was.i == mass.i;
        link_masses[i] = mass;
        const MatN& j = link_jacobians[i];
        if (j.cols() != nn) vistel2d::fatal("Gemv: dimensions mismatch.");
        const std::size_t d = link.joint.ndofs();
        if (link.assembly_id != a) vistel2d::fatal("Internal error: contiguity assumption on assembly_id does not hold.");
        kinematic_driven = kinematic_driven || (link.joint.kinematic && d != 0);
        for (std::size_t k = a; k < a + d; ++k) {
            if (link.joint.kinematic || (holds && held_dofs[k] != 0)) {
                kinematic_dofs.remove(k);
            } else {
                kinematic_dofs.keep(k);
            }
        }
        a += d;
        add_quadratic_form(mass_matrix, j, mass.m.x, mass.m.y, mass.i);
        add_quadratic_form(accel_mass_matrix, j, mass.m.x, mass.m.y, mass.i);
        add_velocity_products(i, body.velocity.angvel, mass, dt, bodies);
    }

    mass_dt = dt;
    for (Eigen::Index k = 0; k < nn; ++k) {
        accel_mass_matrix(k, k) += damping[k] * dt;
        mass_matrix(k, k) += damping[k] * dt;
    }

    kinematic_dofs.rearrange_columns(accel_mass_matrix);
    kinematic_dofs.rearrange_columns(mass_matrix);
    kinematic_dofs.rearrange_rows(accel_mass_matrix);
    kinematic_dofs.rearrange_rows(mass_matrix);
    const auto dim = at(kinematic_dofs.dim_after_removal(n));
    accel_mass_lu.compute(accel_mass_matrix.topLeftCorner(dim, dim));
    mass_lu.compute(mass_matrix.topLeftCorner(dim, dim));
}

void Multibody::add_velocity_products(std::size_t i, Real w_i, const LinkMass& mass, Real dt,
                                      const RigidBodySet& bodies) {
    const MultibodyLink& link = links[i];
    const MatN& j = link_jacobians[i];
    MatN& c = coriolis_linear[i];
    MatN& c_ang = coriolis_angular[i];
    if (i == 0) {
        c.setZero();
        c_ang.setZero();
    } else {
        // The parent's terms carry over: the link's centre moves with its parent's.
        const std::size_t p = link.parent_index;
        copy_same_shape(c, coriolis_linear[p]);
        copy_same_shape(c_ang, coriolis_angular[p]);
        const Real w_p = bodies.index(links[p].body).velocity.angvel;
        const Vec2 jv = link.relative_velocity.linvel;
        const Vec2 s02 = link.anchor_shift;
        const auto parent_ang = link_jacobians[p].row(2);
        add_perp_outer(c, s02, c_ang.row(0));
        add_perp_outer(c, cross(w_i, s02) + jv * 2.0f, parent_ang);
        add_perp_outer(c, jv, parent_ang);
        c.row(0) += (-w_p * s02.x) * parent_ang;
        c.row(1) += (-w_p * s02.y) * parent_ang;
        if (!link.joint.kinematic) {
            const std::size_t d = link.joint.ndofs();
            Mat3N t = Mat3N::Zero();
            const Rot2 r = links[p].world_pose.rotation * link.joint.data.local_frame1.rotation;
            link.joint.jacobian(r, t.leftCols(at(d)));
            for (std::size_t col = 0; col < d; ++col) {
                const Eigen::Index ci = at(link.assembly_id + col);
                c(0, ci) += -2.0f * w_p * t(1, at(col));
                c(1, ci) += 2.0f * w_p * t(0, at(col));
            }
        }
    }
    const Vec2 s23 = link.com_shift;
    add_perp_outer(c, s23, c_ang.row(0));
    // The centripetal acceleration ω_i × (ω_i × s23) = −ω_i²·s23 is quadratic in ω_i, which is
    // J's angular row times the generalized velocities: its rate of change with them,
    // −2·ω_i·s23 ⊗ (J's angular row), is that row added once per factor ω_i.
    for (int twice = 0; twice < 2; ++twice) {
        c.row(0) += (-w_i * s23.x) * j.row(2);
        c.row(1) += (-w_i * s23.y) * j.row(2);
    }

    coriolis_impulse.row(0) = c.row(0) * (mass.m.x * dt);
    coriolis_impulse.row(1) = c.row(1) * (mass.m.y * dt);
    coriolis_impulse.row(2) = c_ang.row(0) * (dt * mass.i);
    add_transpose_product(accel_mass_matrix, j, coriolis_impulse);
}

void Multibody::update_acceleration(const RigidBodySet& bodies) {
    if (dof_count == 0) return;
    accelerations.setZero();
    scratch.link_accelerations.resize(links.size(), RigidBodyVelocity::zero());
    for (std::size_t i = 0; i < links.size(); ++i) {
        const MultibodyLink& link = links[i];
        const RigidBody& body = bodies.index(link.body);
        RigidBodyVelocity acc = RigidBodyVelocity::zero();
        if (i != 0) {
            const std::size_t p = checked_parent(i);
            const Real w_p = bodies.index(links[p].body).velocity.angvel;
            acc = scratch.link_accelerations[p];
            const Vec2 s02 = link.anchor_shift;
            acc.linvel += cross(w_p, link.relative_velocity.linvel) * 2.0f + cross(w_p, cross(w_p, s02)) +
                          cross(acc.angvel, s02);
        }
        const Real w_i = body.velocity.angvel;
        const Vec2 s23 = link.com_shift;
        acc.linvel += cross(w_i, cross(w_i, s23)) + cross(acc.angvel, s23);
        scratch.link_accelerations[i] = acc;

        // A link takes of its forces what a free body of its mass would: none along a mass it
        // lacks. A torque on a link without angular inertia would otherwise turn it against
        // nothing but its joints' damping (hundreds of thousands of rad/s within a step).
        const LinkMass mass = link_mass(body);
        const Vec2 f = body.forces.effective_force;
        const auto borne = [](Real load, Real m, Real a) { return m == 0.0f ? 0.0f : load - m * a; };
        const Vec2 force{borne(f.x, mass.m.x, acc.linvel.x), borne(f.y, mass.m.y, acc.linvel.y)};
        add_transpose_mul(accelerations, link_jacobians[i], force,
                          borne(body.forces.effective_torque, mass.i, acc.angvel));
    }
    if (damping.size() != velocities.size() || damping.size() != accelerations.size()) {
        vistel2d::fatal("Componentwise mul/div: mismatched matrix dimensions.");
    }
    accelerations -= damping.cwiseProduct(velocities);
    solve_mass(accel_mass_lu, accelerations);
}

void Multibody::update_motion(Real dt, RigidBodySet& bodies) {
    const auto nn = at(dof_count);
    const bool measured = dof_count != 0 && mass_matrix.cols() == nn && !kinematic_driven;
    const Real before = measured ? matrix_energy(velocities) : 0.0f;
    hold_lost_dofs(bodies);
    update_dynamics(dt, bodies);
    update_acceleration(bodies);
    if (measured) cap_energy_gain(dt, bodies, before);
}

void Multibody::cap_energy_gain(Real dt, const RigidBodySet& bodies, Real before) {
    if (!link_masses_kept || kinematic_driven || !(dt > 0.0f)) return;
    VecN& next = scratch.dof_scratch;
    next = velocities + accelerations * dt;
    const Real after = matrix_energy(next);
    const Real allowed = before + std::max(0.0f, dt * force_power(bodies, next));
    if (!(after > allowed) || !std::isfinite(after)) return;
    const Real k = std::sqrt(allowed / after);
    accelerations = (next * k - velocities) / dt;
}

Real Multibody::matrix_energy(const VecN& v) const {
    // The matrix's leading block holds the kept entries only: v's entry of each row.
    const std::size_t first = kinematic_dofs.first_removed;
    const auto entry = [&](std::size_t r) { return v[at(r < first ? r : kinematic_dofs.kept_after[r - first])]; };
    const std::size_t dim = kinematic_dofs.dim_after_removal(static_cast<std::size_t>(v.size()));
    Real twice = 0.0f;
    for (std::size_t b = 0; b < dim; ++b) {
        Real row = 0.0f;
        for (std::size_t a = 0; a < dim; ++a) row += mass_matrix(at(a), at(b)) * entry(a);
        twice += row * entry(b);
    }
    return 0.5f * twice;
}

std::array<Real, 3> Multibody::link_motion(std::size_t i, const Real* v) const {
    const MatN& j = link_jacobians[i];
    std::array<Real, 3> u{0.0f, 0.0f, 0.0f};
    for (Eigen::Index c = 0; c < j.cols(); ++c) {
        for (std::size_t r = 0; r < 3; ++r) u[r] += j(at(r), c) * v[c];
    }
    return u;
}

Real Multibody::force_power(const RigidBodySet& bodies, const VecN& v) const {
    Real p = 0.0f;
    for (std::size_t i = 0; i < links.size() && i < link_masses.size(); ++i) {
        const std::array<Real, 3> u = link_motion(i, v.data());
        const RigidBody& body = bodies.index(links[i].body);
        const LinkMass& m = link_masses[i];
        const Vec2 f = body.forces.effective_force;
        if (m.m.x != 0.0f) p += f.x * u[0];
        if (m.m.y != 0.0f) p += f.y * u[1];
        if (m.i != 0.0f) p += body.forces.effective_torque * u[2];
    }
    return p;
}

bool Multibody::damping_borne(const Real* solved, Real dot) const {
    Real damped = 0.0f;
    for (std::size_t k = 0; k < dof_count; ++k) damped += damping[at(k)] * mass_dt * solved[k] * solved[k];
    if (damped > 0.5f * dot) return true;
    // solvedᵀ M solved again, the links' share summed from their motions. Where the two differ
    // by more than rounding, the image is mostly the rounding of a solve through a pivot only
    // damping keeps off zero (a massless root spinning round its link's centre of mass, the
    // link turning back against it): its dot hides that motion, whose velocity-product terms
    // throw the multibody to NaN within a few substeps.
    Real moved = 0.0f;
    for (std::size_t i = 0; i < links.size() && i < link_masses.size(); ++i) {
        const std::array<Real, 3> v = link_motion(i, solved);
        const LinkMass& m = link_masses[i];
        moved += m.m.x * v[0] * v[0] + m.m.y * v[1] * v[1] + m.i * v[2] * v[2];
    }
    return !(std::fabs(moved + damped - dot) <= MAX_IMAGE_ROUNDING * dot);
}

void Multibody::solve_mass(LuFactorization& lu, Eigen::Ref<MatN> v) const {
    kinematic_dofs.rearrange_rows(v);
    lu.solve_in_place(v.col(0).head(at(lu.dim())));
    kinematic_dofs.inverse_rearrange_rows(v);
}

std::pair<Real, Real> Multibody::fill_jacobians(std::size_t link, Vec2 unit_force, Real unit_torque,
                                                std::size_t& j_id, VecN& jacobians) {
    const std::size_t n = dof_count;
    if (n == 0) return {0.0f, 0.0f};
    const MatN& j = link_jacobians[vistel2d::checked_at(links, link).link_index];
    if (j_id + 2 * n > static_cast<std::size_t>(jacobians.size())) vistel2d::fatal("Matrix slicing out of bounds.");
    auto row = jacobians.segment(at(j_id), at(n));
    auto solved = jacobians.segment(at(j_id + n), at(n));
    row.setZero();
    add_transpose_mul(row, j, unit_force, unit_torque);
    solved = row;
    inv_mass_mul(solved);
    j_id += 2 * n;
    return {row.dot(solved), row.dot(velocities)};
}

}  // namespace dravik2d
