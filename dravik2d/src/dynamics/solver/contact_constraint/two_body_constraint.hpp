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
#include "dravik2d/src/dynamics/solver/contact_constraint/two_body_constraint_element.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"

namespace dravik2d {

// Up to two contact points of one manifold between two solved bodies: a normal row and a
// friction row per point. d is the direction of the normal force on body 1, t = (−d.y, d.x).
//
// Hot record: what the iterations read and write, nothing else. The builder at the same
// position holds the position data and the write-back target.
struct TwoBodyConstraint {
    // d: the negated manifold normal.
    Vec2 direction;
    Vec2 inv_mass1;
    Vec2 inv_mass2;
    // The bodies' offsets within the island.
    std::uint32_t body_index1;
    std::uint32_t body_index2;
    // Softness of the normal rows, rewritten every substep.
    Real cfm_factor;
    Real friction;
    // 1 or 2.
    std::uint8_t point_count;
    std::array<TwoBodyConstraintElement, 2> elements;

    // A placeholder: zero rows, maximal indices, point count 255.
    static TwoBodyConstraint invalid();

    // Applies the current impulses to the two velocities.
    void warmstart(std::span<SolverVel> vels) const;
    // One Gauss-Seidel pass over the normal rows (two points as one block) and/or the friction rows.
    void solve(std::span<SolverVel> vels, bool solve_normal, bool solve_friction);
    // For the stabilization passes: no softness, no bias.
    void remove_bias();
};

// What a two-body constraint keeps for its substep updates and its write-back: cold data.
struct TwoBodyConstraintBuilder {
    std::array<ContactPointInfos, 2> points;
    ContactWritebackTarget target;

    static TwoBodyConstraintBuilder invalid() { return {}; }

    // Fills ⌈c/2⌉ consecutive builders and constraints for the c solver contacts of the manifold
    // at `manifold_index`, from the bodies' records at the start of the solve. The manifold's
    // relative dominance must be 0 and both bodies present and live.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold, const RigidBodySet& bodies,
                         std::span<TwoBodyConstraintBuilder> builders, std::span<TwoBodyConstraint> constraints) {
        generate(manifold_index, manifold, bodies, ContactBodies{}, builders, constraints);
    }
    // The same, reading the bodies gathered in `gathered` where it has them.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold, const RigidBodySet& bodies,
                         const ContactBodies& gathered, std::span<TwoBodyConstraintBuilder> builders,
                         std::span<TwoBodyConstraint> constraints);

    // The substep update from the constraint's two solver bodies.
    void update(const SubstepContext& substep, std::span<const SolverBody> solver_bodies,
                TwoBodyConstraint& constraint);
    // Rewrites the right-hand sides and the cfm factor for the bodies at pose1 and pose2,
    // `substep.elapsed` into the step, and moves the last substep's impulses into the accumulators (scaled by the
    // warm-start factor).
    void update_with_positions(const SubstepContext& substep, const Iso2& pose1, const Iso2& pose2,
                               TwoBodyConstraint& constraint);

    void writeback_impulses(const TwoBodyConstraint& constraint, std::span<ContactManifold* const> manifolds) const {
        target.writeback_impulses(constraint, points, manifolds);
    }
};

inline void TwoBodyConstraint::warmstart(std::span<SolverVel> vels) const { warmstart_contact(*this, vels); }
inline void TwoBodyConstraint::solve(std::span<SolverVel> vels, bool solve_normal, bool solve_friction) {
    solve_contact(*this, vels, cfm_factor, solve_normal, solve_friction);
}
inline void TwoBodyConstraint::remove_bias() { remove_contact_bias(*this); }

}  // namespace dravik2d
