/*
 * Builds and refreshes the contact constraints between two solved bodies. `generate` checks that
 * the manifold's relative dominance is 0, then cuts its solver contacts into chunks of up to two.
 * Each chunk fills one hot constraint (rows and island offsets) and one cold builder (points and
 * write-back target) at the same index. Each substep, `update` finds both bodies' current poses
 * through the stored offsets, and `update_with_positions` rewrites the rows and the softness.
 */
#include "dravik2d/src/dynamics/solver/contact_constraint/two_body_constraint.hpp"

#include <limits>
#include <string>

#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"

namespace dravik2d {

TwoBodyConstraint TwoBodyConstraint::invalid() {
    constexpr auto none = std::numeric_limits<std::uint32_t>::max();
    const TwoBodyConstraintElement zero{TwoBodyConstraintNormalPart::zero(), TwoBodyConstraintTangentPart::zero()};
    return {{}, {}, {}, none, none, 0.0f, 0.0f, 255, {zero, zero}};
}

void TwoBodyConstraintBuilder::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                        const RigidBodySet& bodies, const ContactBodies& gathered,
                                        std::span<TwoBodyConstraintBuilder> builders,
                                        std::span<TwoBodyConstraint> constraints) {
    const ContactManifoldData& m = manifold.data;
    // Any other dominance is fatal and reports its value as text.
    if (m.relative_dominance != 0) vistel2d::fatal_assert_eq_text(std::to_string(m.relative_dominance), "0");
    const ContactBody rb1 = gathered.get(expect_present(m.rigid_body1), bodies);
    // Both bodies must be present; `gathered` supplies their inputs and offsets.
    const ContactBody rb2 = gathered.get(expect_present(m.rigid_body2), bodies);
    const std::span<const SolverContact> contacts = m.solver_contacts;
    // For 3 contacts: chunks {0, 1} and {2}, so q takes 0 and 1.
    for (std::size_t first = 0, q = 0; first < contacts.size(); first += 2, ++q) {
        const std::span<const SolverContact> chunk = contact_chunk(contacts, first);
        TwoBodyConstraintBuilder& builder = vistel2d::checked_at(builders, q);
        TwoBodyConstraint& constraint = vistel2d::checked_at(constraints, q);
        const ContactInputs in = two_body_inputs(m, rb1.inputs, rb2.inputs, chunk);
        generate_contact<false>(in, chunk.size(), TwoBodyRowsOf<Real>(in), constraint, builder.points);
        // Stored so that `update` can find each body's solver record.
        constraint.body_index1 = rb1.offset;
        constraint.body_index2 = rb2.offset;
        constraint.point_count = static_cast<std::uint8_t>(chunk.size());
        // Records the manifold and the chunk's contacts so that the impulses can be written back.
        builder.target = ContactWritebackTarget::of(manifold_index, chunk);
    }
}

void TwoBodyConstraintBuilder::update(const SubstepContext& substep,
                                      std::span<const SolverBody> solver_bodies, TwoBodyConstraint& constraint) {
    const SolverBody& b1 = vistel2d::checked_at(solver_bodies, constraint.body_index1);
    // Both bodies are solved, so both poses come from the current solver bodies.
    const SolverBody& b2 = vistel2d::checked_at(solver_bodies, constraint.body_index2);
    update_with_positions(substep, b1.position, b2.position, constraint);
}

void TwoBodyConstraintBuilder::update_with_positions(const SubstepContext& substep, const Iso2& pose1,
                                                     const Iso2& pose2, TwoBodyConstraint& constraint) {
    update_contact_points(substep, pose1, pose2, constraint.direction, constraint.point_count, points.data(),
                          constraint.elements);
    // Taken from the substep each time; `remove_bias` is the path that drops it.
    constraint.cfm_factor = substep.contacts.cfm_factor;
}

}  // namespace dravik2d
