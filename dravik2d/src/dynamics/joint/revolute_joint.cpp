#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"

namespace dravik2d {

Real RevoluteJoint::angle(Rot2 rotation1, Rot2 rotation2) const {
    const Rot2 q1 = rotation1 * data.local_frame1.rotation;
    const Rot2 q2 = rotation2 * data.local_frame2.rotation;
    // q1⁻¹·q2 as (cos, sin); its angle is the joint angle.
    return Rot2{q1.s * q2.s + q1.c * q2.c, q2.s * q1.c - q2.c * q1.s}.angle();
}

}  // namespace dravik2d
