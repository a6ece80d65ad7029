#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "dravik2d/src/dynamics/solver/solver_vel_lanes.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

template <class Lanes>
constexpr bool two_body_lanes = requires(const Lanes& l) { l.body_index1; };

// Both classes of constraint: one point or two.
constexpr std::uint32_t POINT_CLASSES = 2;

template <class Constraint>
std::uint32_t point_class(const Constraint& c) {
    return c.point_count == 2 ? 1 : 0;
}

template <class Lanes, class Constraint>
void schedule_list(LaneSchedule& schedule, std::span<const Constraint> constraints, std::size_t body_count) {
    schedule.build(
        constraints.size(), body_count, POINT_CLASSES,
        [&](std::size_t i) {
            const Constraint& c = constraints[i];
            if constexpr (two_body_lanes<Lanes>) {
                return std::pair{c.body_index1, c.body_index2};
            } else {
                return std::pair{c.body_index2, c.body_index2};
            }
        },
        [&](std::size_t i) { return point_class(constraints[i]); });
}

// One lane record and one point record per group of the schedule.
// The lists only grow: `fill` writes every byte of the records it uses, so records kept from
// an earlier island need no value-initialization when the lists would grow back. Returns the
// number of records in use.
template <class Lanes, class Constraint, class Builder>
std::size_t fill(const LaneSchedule& schedule, std::span<const Constraint> constraints,
                 std::span<const Builder> builders, std::vector<Lanes>& lanes, std::vector<ContactPointLanes>& points,
                 std::vector<std::uint32_t>& slots) {
    const std::span<const std::uint32_t> order = schedule.order();
    const std::span<const LaneSchedule::Group> groups = schedule.groups();
    if (lanes.size() < groups.size()) lanes.resize(groups.size());
    if (points.size() < groups.size()) points.resize(groups.size());
    slots.resize(constraints.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Lanes& l = lanes[g];
        std::array<const decltype(Constraint::elements)*, LANES> elements;
        std::array<const decltype(Builder::points)*, LANES> point_infos;
        for (int i = 0; i < LANES; ++i) {
            // Unused lanes repeat the first constraint: valid data, whose velocities are the first
            // lane's bits and whose impulses are never written back.
            const std::uint32_t at = groups[g].source_of_lane(i);
            const std::uint32_t index = order[groups[g].first + at];
            const Constraint& c = constraints[index];
            put_lane(l.direction, i, c.direction);
            if constexpr (two_body_lanes<Lanes>) {
                put_lane(l.inv_mass1, i, c.inv_mass1);
                l.body_index1[i] = c.body_index1;
            }
            put_lane(l.inv_mass2, i, c.inv_mass2);
            l.body_index2[i] = c.body_index2;
            put_lane(l.cfm_factor, i, c.cfm_factor);
            put_lane(l.friction, i, c.friction);
            elements[i] = &c.elements;
            point_infos[i] = &builders[index].points;
            l.constraint[i] = index;
            if (at == static_cast<std::uint32_t>(i)) slots[index] = static_cast<std::uint32_t>(g * LANES + at);
        }
        put_lanes(l.elements, elements);
        put_lanes(points[g].points, point_infos);
        l.point_count = constraints[order[groups[g].first]].point_count;
    }
    return groups.size();
}

// Each constraint's impulses from its lane into its manifold, in list order (the order of the
// builders and, mostly, of the manifolds).
template <class Lanes, class Builder>
void writeback_lanes(std::span<const Lanes> lanes, std::span<const ContactPointLanes> points,
                     std::span<const std::uint32_t> slots, std::span<const Builder> builders,
                     std::span<ContactManifold* const> manifolds) {
    for (std::size_t q = 0; q < builders.size(); ++q) {
        const std::size_t g = slots[q] / LANES;
        const int i = static_cast<int>(slots[q] % LANES);
        const Lanes& l = lanes[g];
        const ContactWritebackTarget& target = builders[q].target;
        ContactManifold& manifold = *vistel2d::checked_at(manifolds, target.manifold_index);
        for (std::size_t k = 0; k < l.point_count; ++k) {
            target.writeback_point(manifold, k, lane(l.elements[k].normal_part.impulse, i),
                                   lane(l.elements[k].tangent_part.impulse, i),
                                   lane(points[g].points[k].accumulated_impulse, i),
                                   lane(points[g].points[k].accumulated_tangent_impulse, i));
        }
    }
}

}  // namespace

bool ContactLanes::build(const ContactConstraintsSet& set, std::size_t body_count) {
    schedule_list<TwoBodyConstraintLanes>(two_body_schedule_, std::span(set.two_body_constraints), body_count);
    schedule_list<OneBodyConstraintLanes>(one_body_schedule_, std::span(set.one_body_constraints), body_count);
    const std::size_t constraints = set.two_body_constraints.size() + set.one_body_constraints.size();
    const std::size_t groups = two_body_schedule_.groups().size() + one_body_schedule_.groups().size();
    // Lanes pay from two constraints a group on; lists that chain their bodies (a stack) do not.
    if (constraints < 2 * groups) return false;
    two_body_count_ = fill(two_body_schedule_, std::span(set.two_body_constraints), std::span(set.two_body_builders),
                           two_body_, two_body_points_, two_body_slots_);
    one_body_count_ = fill(one_body_schedule_, std::span(set.one_body_constraints), std::span(set.one_body_builders),
                           one_body_, one_body_points_, one_body_slots_);
    return true;
}

void ContactLanes::update(const ContactCoefficients& coefs, Real t, std::span<const SolverBody> bodies,
                          const ContactConstraintsSet& set) {
    const SimdReal cfm_factor = SimdReal::splat(coefs.cfm_factor);
    for (std::size_t g = 0; g < two_body_count_; ++g) {
        TwoBodyConstraintLanes& l = two_body_[g];
        update_contact_points(coefs, t, gather_poses(bodies, l.body_index1), gather_poses(bodies, l.body_index2),
                              l.direction, l.point_count, two_body_points_[g].points, l.elements);
        l.cfm_factor = cfm_factor;
    }
    for (std::size_t g = 0; g < one_body_count_; ++g) {
        OneBodyConstraintLanes& l = one_body_[g];
        std::array<Iso2, LANES> pose1;
        for (int i = 0; i < LANES; ++i) pose1[i] = set.one_body_builders[l.constraint[i]].other_pose(t);
        update_contact_points(coefs, t, SimdIso2::from(pose1), gather_poses(bodies, l.body_index2), l.direction,
                              l.point_count, one_body_points_[g].points, l.elements);
        l.cfm_factor = cfm_factor;
    }
}

namespace {

template <class Lanes>
void warmstart_lanes(std::span<const Lanes> lanes, std::span<SolverVel> vels) {
    for (const Lanes& c : lanes) {
        with_point_count(c, [&](auto n) { warmstart_contact<n>(c, vels); });
    }
}

template <class Lanes>
void solve_lanes(std::span<Lanes> lanes, std::span<SolverVel> vels, bool solve_normal, bool solve_friction) {
    for (Lanes& c : lanes) {
        with_point_count(c, [&](auto n) { solve_contact<n>(c, vels, solve_normal, solve_friction); });
    }
}

template <class Lanes>
void stabilize_lanes(std::span<Lanes> lanes, std::span<SolverVel> vels) {
    for (Lanes& c : lanes) {
        remove_contact_bias(c);
        with_point_count(c, [&](auto n) { solve_contact<n>(c, vels, true, false); });
    }
}

}  // namespace

void ContactLanes::warmstart_two_body(std::span<SolverVel> vels) const { warmstart_lanes(two_body(), vels); }

void ContactLanes::warmstart_one_body(std::span<SolverVel> vels) const { warmstart_lanes(one_body(), vels); }

void ContactLanes::solve_two_body(std::span<SolverVel> vels, bool solve_normal, bool solve_friction) {
    solve_lanes(two_body(), vels, solve_normal, solve_friction);
}

void ContactLanes::solve_one_body(std::span<SolverVel> vels, bool solve_normal, bool solve_friction) {
    solve_lanes(one_body(), vels, solve_normal, solve_friction);
}

void ContactLanes::stabilize_two_body(std::span<SolverVel> vels) { stabilize_lanes(two_body(), vels); }

void ContactLanes::stabilize_one_body(std::span<SolverVel> vels) { stabilize_lanes(one_body(), vels); }

void ContactLanes::writeback_impulses(const ContactConstraintsSet& set,
                                     std::span<ContactManifold* const> manifolds) const {
    writeback_lanes(two_body(), std::span<const ContactPointLanes>(two_body_points_),
                    std::span<const std::uint32_t>(two_body_slots_), std::span(set.two_body_builders), manifolds);
    writeback_lanes(one_body(), std::span<const ContactPointLanes>(one_body_points_),
                    std::span<const std::uint32_t>(one_body_slots_), std::span(set.one_body_builders), manifolds);
}

}  // namespace dravik2d
