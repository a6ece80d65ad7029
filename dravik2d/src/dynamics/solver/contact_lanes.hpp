#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_coefficients.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_constraint_lanes.hpp"
#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_constraints_set.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"

namespace dravik2d {

// An island's two-body and one-body contact constraints, each list solved four constraints at a
// time in the order of its `LaneSchedule`: every body sees the updates of its constraints in list
// order, and every lane does the operations of the one-constraint code, so the velocities and
// impulses are those of the list-order sweep, bit for bit. From `build` on the lanes hold the
// constraints and the set's records of these kinds are stale, up to the write-back. Storage is
// kept from one island to the next.
class ContactLanes {
public:
    // Schedules the set's contact constraints over `body_count` solver bodies and copies them
    // into lanes; false, with nothing copied, when they would fill too few lanes to gain. A body
    // index at or beyond `body_count` is fatal.
    bool build(const ContactConstraintsSet& set, std::size_t body_count);
    // The substep update of every constraint, as its builder's `update`.
    void update(const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies,
                const ContactConstraintsSet& set);

    void warmstart_two_body(std::span<SolverVel> vels) const;
    void warmstart_one_body(std::span<SolverVel> vels) const;
    void solve_two_body(std::span<SolverVel> vels, bool solve_normal, bool solve_friction);
    void solve_one_body(std::span<SolverVel> vels, bool solve_normal, bool solve_friction);
    // One stabilization iteration: each constraint without bias and softness, then its normals.
    void stabilize_two_body(std::span<SolverVel> vels);
    void stabilize_one_body(std::span<SolverVel> vels);

    // The write-back of the lanes' constraints, straight into their manifolds (the set's records
    // of these kinds are stale): as the set's write-back, targets from the set's builders.
    void writeback_impulses(const ContactConstraintsSet& set, std::span<ContactManifold* const> manifolds) const;

private:
    LaneSchedule two_body_schedule_;
    LaneSchedule one_body_schedule_;
    // The records of the last `build` are the first `*_count_` ones; those after are left over
    // from larger islands, kept so that the lists never shrink and grow again.
    std::span<TwoBodyConstraintLanes> two_body() { return std::span(two_body_).first(two_body_count_); }
    std::span<const TwoBodyConstraintLanes> two_body() const { return std::span(two_body_).first(two_body_count_); }
    std::span<OneBodyConstraintLanes> one_body() { return std::span(one_body_).first(one_body_count_); }
    std::span<const OneBodyConstraintLanes> one_body() const { return std::span(one_body_).first(one_body_count_); }

    std::vector<TwoBodyConstraintLanes> two_body_;
    std::vector<ContactPointLanes> two_body_points_;
    std::vector<OneBodyConstraintLanes> one_body_;
    std::vector<ContactPointLanes> one_body_points_;
    // By constraint position: group × LANES + lane.
    std::vector<std::uint32_t> two_body_slots_;
    std::vector<std::uint32_t> one_body_slots_;
    std::size_t two_body_count_ = 0;
    std::size_t one_body_count_ = 0;
};

}  // namespace dravik2d
