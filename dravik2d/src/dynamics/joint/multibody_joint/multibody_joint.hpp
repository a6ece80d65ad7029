#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// The joint attaching a multibody link to its parent link. Each axis that is not locked is a
// degree of freedom with a coordinate: the free linear axes in axis order, then the angle.
// The link's pose follows from its parent's pose and these coordinates.
struct MultibodyJoint {
    // `local_frame1` is in the parent link's body frame, `local_frame2` in the child's.
    GenericJoint data{};
    // Degrees of freedom left out of the mass matrices: they keep the velocities they are given.
    bool kinematic = false;
    // Translations along the axes of `local_frame1`, then the angle; indexed by `JointAxis`.
    std::array<Real, SPATIAL_DIM> coordinates{};
    // The rotation by the angle coordinate.
    Rot2 rotation = Rot2::identity();

    static MultibodyJoint new_(GenericJoint data, bool kinematic);
    // A joint locking nothing, placed at `pos`.
    static MultibodyJoint free(const Iso2& pos);
    // A joint locking everything, with `local_frame1` = `pos`.
    static MultibodyJoint fixed(const Iso2& pos);

    std::size_t ndofs() const { return SPATIAL_DIM - locked_count(); }
    bool is_free(JointAxis axis) const { return !data.locked_axes.contains_axis(axis); }

    // Sets the coordinates and rotation from a pose.
    void set_free_pos(const Iso2& pos);
    // The child body's pose in the parent body's frame.
    Iso2 body_to_parent() const;

    // Writes the unit motion of each degree of freedom, in world axes given the world rotation
    // R of the joint frame, into the columns of `out` (3 × ndofs); other entries are left alone.
    void jacobian(Rot2 rotation_r, Eigen::Ref<MatN> out) const;
    // The spatial velocity, in the joint frame, of generalized values starting at this joint's
    // first degree of freedom.
    RigidBodyVelocity jacobian_mul_coordinates(std::span<const Real> values) const;
    // Advances the coordinates by dt times the velocities starting at this joint's first degree
    // of freedom.
    void integrate(Real dt, std::span<const Real> velocities);
    void apply_displacement(std::span<const Real> displacement) { integrate(1.0f, displacement); }
    // Only a free angle is damped by default.
    void default_damping(std::span<Real> out) const;

    // Limits one axis, keeping the old limits (with a warning) when min > max or either is NaN:
    // such limits would make the solver's rows of this joint meaningless.
    bool set_limits(JointAxis axis, std::array<Real, 2> limits);
    // Drops, with a warning, every limit of `data` that `set_limits` would refuse.
    void drop_invalid_limits();

private:
    std::size_t locked_count() const;
};

}  // namespace dravik2d
