/*
 * Builds and refreshes the contact constraints whose manifolds move only one body. `generate`
 * orients the manifold so that body 2 is the solved body, cuts its solver contacts into chunks of
 * up to two, and fills one constraint and one builder per chunk. The builder keeps the points,
 * body 1's record and velocity, and the write-back target. Each substep, `update` reads body 2's
 * current pose from the solver bodies, while body 1 is carried along from its generation pose by
 * its own velocity.
 */
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_constraint.hpp"

#include <limits>

#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_contact_frame.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"

namespace dravik2d {

OneBodyConstraint OneBodyConstraint::invalid() {
    constexpr auto none = std::numeric_limits<std::uint32_t>::max();
    const OneBodyConstraintElement zero{OneBodyConstraintNormalPart::zero(), OneBodyConstraintTangentPart::zero()};
    // Zero direction and rows, the maximal body index and point count 255.
    return {{}, {}, none, 0.0f, 0.0f, 255, {zero, zero}};
}

void OneBodyConstraintBuilder::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                        const RigidBodySet& bodies, const ContactBodies& gathered,
                                        std::span<OneBodyConstraintBuilder> builders,
                                        std::span<OneBodyConstraint> constraints) {
    const ContactManifoldData& m = manifold.data;
    // Body 2 is always the solved one.
    const OneBodyContactFrame frame = OneBodyContactFrame::of(m, bodies);
    // The solved body must be present; `gathered` gives its inputs and its offset within the
    // island.
    const ContactBody rb2 = gathered.get(expect_present(frame.handle2), bodies);
    const std::span<const SolverContact> contacts = m.solver_contacts;
    // For 5 contacts, first runs 0, 2, 4 and q runs 0, 1, 2: three constraints, the last with one
    // point.
    for (std::size_t first = 0, q = 0; first < contacts.size(); first += 2, ++q) {
        const std::span<const SolverContact> chunk = contact_chunk(contacts, first);
        OneBodyConstraintBuilder& builder = vistel2d::checked_at(builders, q);
        OneBodyConstraint& constraint = vistel2d::checked_at(constraints, q);
        // Kept per chunk, because the scaling depends on the chunk's points. The same velocity
        // feeds these inputs and `other_pose` in the substeps.
        builder.other_velocity = frame.velocity_for(chunk);
        const ContactInputs in = one_body_inputs(frame, builder.other_velocity, rb2.inputs, chunk);
        generate_contact<true>(in, chunk.size(), OneBodyRowsOf<Real>(in), constraint, builder.points);
        constraint.body_index2 = rb2.offset;
        constraint.point_count = static_cast<std::uint8_t>(chunk.size());
        builder.other_body = frame.other_body;
        builder.target = ContactWritebackTarget::of(manifold_index, chunk);
    }
}

void OneBodyConstraintBuilder::update(const SubstepContext& substep,
                                      std::span<const SolverBody> solver_bodies, OneBodyConstraint& constraint) {
    update_with_positions(substep, vistel2d::checked_at(solver_bodies, constraint.body_index2).position, constraint);
}

void OneBodyConstraintBuilder::update_with_positions(const SubstepContext& substep, const Iso2& pose2,
                                                     OneBodyConstraint& constraint) {
    // Body 1 has no solver body, so its pose is extrapolated for `substep.elapsed`.
    update_contact_points(substep, other_pose(substep.elapsed), pose2, constraint.direction, constraint.point_count,
                          points.data(), constraint.elements);
    constraint.cfm_factor = substep.contacts.cfm_factor;
}

}  // namespace dravik2d
