#pragma once

#include <array>
#include <optional>

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"

namespace dravik2d {

// The setters and getters of a joint kind on its one free axis. `Derived` holds its
// `GenericJoint` in a field `data`.
template <class Derived, JointAxis Axis>
struct AxisMotorOps {
    Derived& set_motor(Real target_pos, Real target_vel, Real stiffness, Real damping) {
        own_data().set_motor(Axis, target_pos, target_vel, stiffness, damping);
        return self();
    }
    Derived& set_motor_position(Real target_pos, Real stiffness, Real damping) {
        own_data().set_motor_position(Axis, target_pos, stiffness, damping);
        return self();
    }
    Derived& set_motor_velocity(Real target_vel, Real factor) {
        own_data().set_motor_velocity(Axis, target_vel, factor);
        return self();
    }
    std::optional<JointMotor> motor() const { return static_cast<const Derived&>(*this).data.motor(Axis); }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    GenericJoint& own_data() { return self().data; }
};

template <class Derived, JointAxis Axis>
struct AxisLimitOps {
    Derived& set_limits(std::array<Real, 2> limits) {
        static_cast<Derived&>(*this).data.set_limits(Axis, limits);
        return static_cast<Derived&>(*this);
    }
    std::optional<AxisLimits> limits() const { return static_cast<const Derived&>(*this).data.limits_of(Axis); }
};

// The chaining operations every joint builder has. `Derived` holds the joint kind it builds in
// a field `joint` and gives its data through `joint_data()`; each operation returns a copy.
template <class Derived>
struct JointBuilderOps {
    [[nodiscard]] Derived local_anchor1(Vec2 anchor) const {
        return with([&](GenericJoint& d) { d.set_local_anchor1(anchor); });
    }
    [[nodiscard]] Derived local_anchor2(Vec2 anchor) const {
        return with([&](GenericJoint& d) { d.set_local_anchor2(anchor); });
    }
    [[nodiscard]] Derived contacts_enabled(bool enabled) const {
        return with([&](GenericJoint& d) { d.contacts_enabled = enabled; });
    }

    // The built joint as joint data, for the stores' insertion.
    operator GenericJoint() const { return static_cast<const Derived&>(*this).joint_data(); }

protected:
    template <class F>
    Derived with(F&& edit) const {
        Derived copy = static_cast<const Derived&>(*this);
        edit(copy.joint_data());
        return copy;
    }
};

// The builder operations that turn the two frames (the prismatic joint's and `GenericJointBuilder`).
template <class Derived>
struct LocalAxesBuilderOps : JointBuilderOps<Derived> {
    [[nodiscard]] Derived local_axis1(Vec2 axis) const {
        return this->with([&](GenericJoint& d) { d.set_local_axis1(axis); });
    }
    [[nodiscard]] Derived local_axis2(Vec2 axis) const {
        return this->with([&](GenericJoint& d) { d.set_local_axis2(axis); });
    }
};

// A builder's operations on the free axis `Axis`.
template <class Derived, JointAxis Axis, class Base = JointBuilderOps<Derived>>
struct AxisBuilderOps : Base {
    [[nodiscard]] Derived set_motor(Real target_pos, Real target_vel, Real stiffness, Real damping) const {
        return this->with([&](GenericJoint& d) { d.set_motor(Axis, target_pos, target_vel, stiffness, damping); });
    }
    [[nodiscard]] Derived motor_position(Real target_pos, Real stiffness, Real damping) const {
        return this->with([&](GenericJoint& d) { d.set_motor_position(Axis, target_pos, stiffness, damping); });
    }
    [[nodiscard]] Derived motor_velocity(Real target_vel, Real factor) const {
        return this->with([&](GenericJoint& d) { d.set_motor_velocity(Axis, target_vel, factor); });
    }

protected:
    [[nodiscard]] Derived with_limits(std::array<Real, 2> limits) const {
        return this->with([&](GenericJoint& d) { d.set_limits(Axis, limits); });
    }
};

}  // namespace dravik2d
