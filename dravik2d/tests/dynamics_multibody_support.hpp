#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/base/log.hpp"

namespace dravik2d::test {

// A body of the given type, mass, inertia and local centre of mass at `pose`.
inline RigidBodyHandle add_body(RigidBodySet& bodies, RigidBodyType type, Real mass, Real inertia,
                                Vec2 local_com = {}, Iso2 pose = Iso2::identity()) {
    RigidBodyBuilder builder = RigidBodyBuilder::new_(type);
    builder.position = pose;
    const RigidBodyHandle h = bodies.insert(builder);
    RigidBody& body = bodies.index_mut_internal(h);
    body.mass_props.local_mass_properties = MassProperties::new_(local_com, mass, inertia);
    body.update_world_mass_properties();
    return h;
}

// A revolute joint data whose anchors are `a1` on the parent and `a2` on the child.
inline GenericJoint revolute(Vec2 a1, Vec2 a2) {
    GenericJoint d = GenericJoint::new_(JointAxesMask::LOCKED_REVOLUTE_AXES);
    d.set_local_anchor1(a1);
    d.set_local_anchor2(a2);
    return d;
}

// Appends `body` as a one-link multibody under link `parent` of `mb`.
inline void append_link(Multibody& mb, std::size_t parent, RigidBodyHandle body, const GenericJoint& data,
                        bool kinematic = false) {
    mb.append(Multibody::with_root(body, true), parent, MultibodyJoint::new_(data, kinematic));
}

inline void expect_pose_near(const Iso2& actual, Real angle, Vec2 translation, Real tolerance = 1e-5f) {
    const Rot2 r = Rot2::from_angle(angle);
    EXPECT_NEAR(actual.rotation.c, r.c, tolerance);
    EXPECT_NEAR(actual.rotation.s, r.s, tolerance);
    EXPECT_NEAR(actual.translation.x, translation.x, tolerance);
    EXPECT_NEAR(actual.translation.y, translation.y, tolerance);
}

// Counts the warnings logged while it lives.
class WarningCounter {
public:
    WarningCounter() {
        count_ = 0;
        vistel2d::set_log_sink(&sink);
        vistel2d::set_max_log_level(vistel2d::LogLevel::Warn);
    }
    ~WarningCounter() {
        vistel2d::set_log_off();
        vistel2d::set_log_sink(nullptr);
    }
    int count() const { return count_; }

private:
    static void sink(vistel2d::LogLevel level, std::string_view, std::string_view) {
        if (level == vistel2d::LogLevel::Warn) ++count_;
    }
    static inline int count_ = 0;
};

inline bool all_finite(const VecN& v) { return v.allFinite(); }

inline std::vector<Real> entries_of(const VecN& v) { return {v.data(), v.data() + v.size()}; }

}  // namespace dravik2d::test
