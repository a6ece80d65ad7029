#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_body.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_point_infos.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_solve.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_constraint_element.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"

namespace dravik2d {

// Up to two contact points of one manifold that move only body 2; body 1 (fixed, kinematic,
// absent, or of a higher dominance group) moves on its own. d is the direction of the normal
// force on body 1, t = (−d.y, d.x). Hot record, as `TwoBodyConstraint`.
struct OneBodyConstraint {
    Vec2 direction;
    Vec2 inv_mass2;
    std::uint32_t body_index2;
    Real cfm_factor;
    Real friction;
    std::uint8_t point_count;
    std::array<OneBodyConstraintElement, 2> elements;

    static OneBodyConstraint invalid();

    void warmstart(std::span<SolverVel> vels) const;
    void solve(std::span<SolverVel> vels, bool solve_normal, bool solve_friction);
    void remove_bias();
};

// Cold data of a one-body constraint: the points, the write-back target, and the non-solved
// body as it was at generation, carried along by its own velocity in the substeps.
struct OneBodyConstraintBuilder {
    std::array<ContactPointInfos, 2> points;
    ContactWritebackTarget target;
    // Body 1 as built by `SolverBody::from`; the default record when the manifold has none.
    SolverBody other_body;
    // Body 1's velocity at generation; zero when absent.
    RigidBodyVelocity other_velocity;

    static OneBodyConstraintBuilder invalid() { return {}; }

    // As `TwoBodyConstraintBuilder::generate`, oriented by the manifold's relative dominance so
    // that body 2 is the solved one. Body 1 may be absent; body 2 must be present and live.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold, const RigidBodySet& bodies,
                         std::span<OneBodyConstraintBuilder> builders, std::span<OneBodyConstraint> constraints) {
        generate(manifold_index, manifold, bodies, ContactBodies{}, builders, constraints);
    }
    // The same, reading the solved body from `gathered` where it has it.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold, const RigidBodySet& bodies,
                         const ContactBodies& gathered, std::span<OneBodyConstraintBuilder> builders,
                         std::span<OneBodyConstraint> constraints);

    void update(const SubstepContext& substep, std::span<const SolverBody> solver_bodies,
                OneBodyConstraint& constraint);
    // Body 1's pose t seconds into the step: its generation pose moved on by its velocity.
    Iso2 other_pose(Real t) const { return other_velocity.integrate(t, other_body.position, other_body.local_com); }
    // As the two-body update, with body 1 at its generation pose moved on by its velocity for
    // `substep.elapsed`.
    void update_with_positions(const SubstepContext& substep, const Iso2& pose2,
                               OneBodyConstraint& constraint);

    void writeback_impulses(const OneBodyConstraint& constraint, std::span<ContactManifold* const> manifolds) const {
        target.writeback_impulses(constraint, points, manifolds);
    }
};

inline void OneBodyConstraint::warmstart(std::span<SolverVel> vels) const { warmstart_contact(*this, vels); }
inline void OneBodyConstraint::solve(std::span<SolverVel> vels, bool solve_normal, bool solve_friction) {
    solve_contact(*this, vels, cfm_factor, solve_normal, solve_friction);
}
inline void OneBodyConstraint::remove_bias() { remove_contact_bias(*this); }

}  // namespace dravik2d
