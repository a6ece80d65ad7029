#include "vistel2d/src/query/nonlinear_shape_cast.hpp"

namespace vistel2d {

NonlinearShapeCastMode NonlinearShapeCastMode::directional_toi(const Shape& g1, const Shape& g2) {
    return directional(g1.ccd_thickness() + g2.ccd_thickness(),
                       std::fmax(g1.ccd_angular_thickness(), g2.ccd_angular_thickness()));
}

namespace nonlinear_shape_cast_detail {

namespace {

// Velocity of the body point p (local frame) at the pose `pose` of the motion.
Vec2 point_velocity(const NonlinearRigidMotion& m, const Iso2& pose, Vec2 p) {
    const Vec2 r = pose.rotation * (p - m.local_center);
    return m.linvel + Vec2{-m.angvel * r.y, m.angvel * r.x};
}

}  // namespace

Real approach_speed(const NonlinearRigidMotion& m1, const NonlinearRigidMotion& m2, const Contact& c, Real t) {
    const Iso2 p1 = m1.position_at_time(t);
    const Iso2 p2 = m2.position_at_time(t);
    const Vec2 u1 = point_velocity(m1, p1, c.point1);
    const Vec2 u2 = point_velocity(m2, p2, c.point2);
    return -(p1.rotation * c.normal1).dot(u2 - u1);
}

}  // namespace nonlinear_shape_cast_detail

}  // namespace vistel2d
