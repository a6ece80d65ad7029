/*
 * Keeps a multibody joint's degrees of freedom: the axes left unlocked decide how many coordinates
 * it has and their order (LinX, LinY, then the angle). The methods `jacobian`,
 * `jacobian_mul_coordinates` and `integrate` all walk the free axes in that same order, so the
 * k-th generalized value always meets the same axis. The cached rotation is rebuilt whenever the
 * angle coordinate changes. Limits are checked before they are stored, and refused ones are
 * logged.
 */
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint.hpp"

#include <bit>
#include <cstdio>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/base/log.hpp"

namespace dravik2d {

namespace {

constexpr std::string_view LOG_TARGET = "dravik2d::dynamics::joint::multibody_joint::multibody_joint";

// The order in which free axes take their slots; index k also indexes `coordinates`.
constexpr std::array<JointAxis, SPATIAL_DIM> AXES{JointAxis::LinX, JointAxis::LinY, JointAxis::AngX};

void warn_invalid_limits(JointAxis axis, Real min, Real max) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Limits of axis %u refused (min > max, or either was NaN): min = %g, max = %g",
                  static_cast<unsigned>(axis), static_cast<double>(min), static_cast<double>(max));
    vistel2d::log(vistel2d::LogLevel::Warn, LOG_TARGET, buf);
}

}  // namespace

MultibodyJoint MultibodyJoint::new_(GenericJoint data, bool kinematic) {
    MultibodyJoint joint;
    joint.data = std::move(data);
    joint.kinematic = kinematic;
    return joint;
}

MultibodyJoint MultibodyJoint::free(const Iso2& pos) {
    MultibodyJoint joint = new_(GenericJoint{}, false);
    joint.set_free_pos(pos);
    return joint;
}

MultibodyJoint MultibodyJoint::fixed(const Iso2& pos) {
    GenericJoint data = GenericJoint::new_(JointAxesMask::LOCKED_FIXED_AXES);
    data.local_frame1 = pos;
    return new_(std::move(data), false);
}

std::size_t MultibodyJoint::locked_count() const {
    // Only the three low bits count. For example, locking LinX and LinY gives a count of 2, so
    // `ndofs` is 1.
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned>(data.locked_axes.bits() & 7u)));
}

void MultibodyJoint::set_free_pos(const Iso2& pos) {
    rotation = pos.rotation;
    coordinates[0] = pos.translation.x;
    coordinates[1] = pos.translation.y;
    // All three coordinates are written, even those of locked axes; the angle is taken from the
    // rotation so the two agree.
    coordinates[2] = pos.rotation.angle();
}

Iso2 MultibodyJoint::body_to_parent() const {
    // A locked linear axis adds no translation, whatever its coordinate holds. The stored rotation
    // is used whether or not the angle is free.
    const Vec2 t{is_free(JointAxis::LinX) ? coordinates[0] : 0.0f, is_free(JointAxis::LinY) ? coordinates[1] : 0.0f};
    return data.local_frame1 * Iso2{rotation, t} * data.local_frame2.inverse();
}

void MultibodyJoint::jacobian(Rot2 r, Eigen::Ref<MatN> out) const {
    const auto ndofs = static_cast<Eigen::Index>(this->ndofs());
    if (out.cols() < ndofs) vistel2d::fatal("Matrix slicing out of bounds.");
    if (out.rows() < 3) vistel2d::fatal("Matrix index out of bounds.");
    Eigen::Index col = 0;
    if (is_free(JointAxis::LinX)) {
        // Linear columns are the joint frame's axes turned to world by r. With r at 90°, LinX
        // gives the column (0, 1, 0); the angular row stays untouched, so callers zero it first.
        const Vec2 a = r * Vec2::x_axis();
        out(0, col) = a.x;
        out(1, col) = a.y;
        ++col;
    }
    if (is_free(JointAxis::LinY)) {
        const Vec2 a = r * Vec2::y_axis();
        out(0, col) = a.x;
        out(1, col) = a.y;
        ++col;
    }
    // The angle takes the column after the free linear ones. With LinX locked, it lands in column
    // 1.
    if (is_free(JointAxis::AngX)) out(2, col) = 1.0f;
}

RigidBodyVelocity MultibodyJoint::jacobian_mul_coordinates(std::span<const Real> values) const {
    Real v[SPATIAL_DIM] = {0.0f, 0.0f, 0.0f};
    std::size_t next = 0;
    for (std::size_t k = 0; k < SPATIAL_DIM; ++k) {
        // `checked_at` is fatal if `values` is shorter than the free axes. With only the angle
        // free, `values[0]` becomes angvel and linvel stays zero.
        if (is_free(AXES[k])) v[k] = vistel2d::checked_at(values, next++);
    }
    return {{v[0], v[1]}, v[2]};
}

void MultibodyJoint::integrate(Real dt, std::span<const Real> velocities) {
    std::size_t next = 0;
    for (std::size_t k = 0; k < SPATIAL_DIM; ++k) {
        if (is_free(AXES[k])) coordinates[k] += vistel2d::checked_at(velocities, next++) * dt;
    }
    // Rebuilt from the accumulated angle, not composed step by step, so it keeps matching
    // `coordinates[2]`.
    if (is_free(JointAxis::AngX)) rotation = Rot2::from_angle(coordinates[2]);
}

void MultibodyJoint::default_damping(std::span<Real> out) const {
    if (!is_free(JointAxis::AngX)) return;
    const std::size_t free_linear = (is_free(JointAxis::LinX) ? 1 : 0) + (is_free(JointAxis::LinY) ? 1 : 0);
    // The angle's slot follows the free linear ones: `out[2]` when both are free. Every other
    // entry keeps its value.
    vistel2d::checked_at(out, free_linear) = 0.1f;
}

bool MultibodyJoint::set_limits(JointAxis axis, std::array<Real, 2> limits) {
    if (!limits_are_valid(limits[0], limits[1])) {
        warn_invalid_limits(axis, limits[0], limits[1]);
        return false;
    }
    data.set_limits(axis, limits);
    return true;
}

void MultibodyJoint::drop_invalid_limits() {
    for (JointAxis axis : AXES) {
        const auto limits = data.limits_of(axis);
        // Axes without limits are skipped. A refused limit is cleared from the mask and its stored
        // value reset.
        if (!limits || limits_are_valid(limits->min, limits->max)) continue;
        warn_invalid_limits(axis, limits->min, limits->max);
        data.limit_axes.remove(JointAxesMask::from_axis(axis));
        data.limits[axis_index(axis)] = AxisLimits{};
    }
}

}  // namespace dravik2d
