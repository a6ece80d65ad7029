#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_body.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_coefficients.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_constraint_lanes.hpp"
#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/geometry/contact_manifold.hpp"

namespace dravik2d {

// One plain contact constraint of an island, in list order: which solver contacts of which
// manifold it takes, and the bodies it moves (body 1 = body 2 for a one-body constraint).
struct ContactRef {
    std::uint32_t manifold_index;
    // Its first solver contact.
    std::uint32_t first;
    std::uint32_t body1;
    std::uint32_t body2;
    std::uint8_t point_count;
    // Set as the constraint is built.
    std::array<std::uint8_t, 2> contact_ids;
};

// An island's plain two-body and one-body contact constraints, each list solved four constraints
// at a time in the order of its `LaneSchedule`: every body sees the updates of its constraints in
// list order, and every lane does the operations of the one-constraint code, so the velocities
// and impulses are those of the list-order sweep, bit for bit. The constraints are built straight
// into their lanes; the set holds none of these kinds meanwhile. Storage is kept from one island
// to the next.
class ContactLanes {
public:
    // Lists the plain constraints of the manifolds at `two_body` and `one_body` and schedules them
    // over `body_count` solver bodies. When they number at least `min_constraints` and fill
    // enough lanes to gain, builds them in lanes from the bodies as the solve starts and returns
    // true; else false, with nothing built. A body index at or beyond `body_count` is fatal.
    bool build(std::span<const std::size_t> two_body, std::span<const std::size_t> one_body,
               std::span<ContactManifold* const> manifolds, const RigidBodySet& bodies,
               const ContactBodies& gathered, std::size_t body_count, std::size_t min_constraints);
    // The substep update of every constraint, as its builder's `update`.
    void update(const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies);

    void warmstart_two_body(std::span<SolverVel> vels) const;
    void warmstart_one_body(std::span<SolverVel> vels) const;
    // `update` and the warm start of one kind, each constraint warm-started as soon as it is
    // updated (the updates read only poses, which do not change in between).
    void update_and_warmstart_two_body(const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies,
                                       std::span<SolverVel> vels);
    void update_and_warmstart_one_body(const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies,
                                       std::span<SolverVel> vels);
    // With `without_bias`, each row's bias-free right-hand side, as the stabilization leaves them.
    void solve_two_body(std::span<SolverVel> vels, Real cfm_factor, bool solve_normal, bool solve_friction,
                        bool without_bias);
    void solve_one_body(std::span<SolverVel> vels, Real cfm_factor, bool solve_normal, bool solve_friction,
                        bool without_bias);

    // The write-back of every constraint straight into its manifold, in list order.
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const;

private:
    void update_two_body(std::size_t g, const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies);
    void update_one_body(std::size_t g, const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies);

    // The records of the last `build` are the first `*_count_` ones; those after are left over
    // from larger islands, kept so that the lists never shrink and grow again.
    std::span<TwoBodyConstraintLanes> two_body() { return std::span(two_body_).first(two_body_count_); }
    std::span<const TwoBodyConstraintLanes> two_body() const { return std::span(two_body_).first(two_body_count_); }
    std::span<OneBodyConstraintLanes> one_body() { return std::span(one_body_).first(one_body_count_); }
    std::span<const OneBodyConstraintLanes> one_body() const { return std::span(one_body_).first(one_body_count_); }

    LaneSchedule two_body_schedule_;
    LaneSchedule one_body_schedule_;
    std::vector<ContactRef> two_body_refs_;
    std::vector<ContactRef> one_body_refs_;
    std::vector<TwoBodyConstraintLanes> two_body_;
    // The groups' points, each group's from its `first_point` on.
    std::vector<ContactPointInfosOf<SimdReal>> two_body_points_;
    std::vector<OneBodyConstraintLanes> one_body_;
    std::vector<ContactPointInfosOf<SimdReal>> one_body_points_;
    std::vector<std::array<CarriedBody, LANES>> one_body_others_;
    // By constraint position: group × LANES + lane.
    std::vector<std::uint32_t> two_body_slots_;
    std::vector<std::uint32_t> one_body_slots_;
    std::size_t two_body_count_ = 0;
    std::size_t one_body_count_ = 0;
    // Whether the schedules are those of the lists as they stand, made for this many bodies.
    bool scheduled_ = false;
    std::size_t scheduled_body_count_ = 0;
};

}  // namespace dravik2d
