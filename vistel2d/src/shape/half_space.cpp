#include "vistel2d/src/shape/half_space.hpp"

#include <cmath>

namespace vistel2d {

std::optional<HalfSpace> HalfSpace::scaled(Vec2 scale) const {
    if (scale.x == 0.0f || scale.y == 0.0f) return std::nullopt;
    // Normals map by the inverse transpose of the scale, diag(1/sx, 1/sy); multiplied by
    // |sx·sy| that is diag(sign(sx)·|sy|, sign(sy)·|sx|), which divides by nothing.
    Vec2 m{normal.x * std::copysign(std::fabs(scale.y), scale.x),
           normal.y * std::copysign(std::fabs(scale.x), scale.y)};
    Real len2 = m.norm_squared();
    if (!(len2 > 0.0f)) return std::nullopt;
    return HalfSpace(m / std::sqrt(len2));
}

std::unique_ptr<Shape> HalfSpace::scale_dyn(Vec2 scale, std::uint32_t) const {
    auto h = scaled(scale);
    if (!h) return nullptr;
    return std::make_unique<HalfSpace>(*h);
}

std::optional<RayHit> HalfSpace::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                               bool solid) const {
    Real delta = -normal.dot(ray.origin);  // > 0: the origin is strictly inside
    if (solid && delta > 0.0f) return RayHit{0.0f, Vec2::zeros(), FeatureId::face(0)};
    Real speed = normal.dot(ray.dir);
    // A ray parallel to the boundary never crosses it, even with an unbounded maximum time.
    if (speed == 0.0f) return std::nullopt;
    Real t = delta / speed;
    if (!(t >= 0.0f && t <= max_time_of_impact)) return std::nullopt;
    // A hollow cast from inside leaves through the boundary, against the outward normal.
    // (+0 turns a time of −0 into 0.)
    return RayHit{t + 0.0f, delta > 0.0f ? -normal : normal, FeatureId::face(0)};
}

PointProjection HalfSpace::project_local_point(Vec2 p, bool solid) const {
    Real d = normal.dot(p);
    bool inside = d <= 0.0f;
    if (solid && inside) return {true, p};
    return {inside, p - normal * d};
}

std::pair<PointProjection, FeatureId> HalfSpace::project_local_point_and_get_feature(Vec2 p) const {
    Real d = normal.dot(p);
    return {{d <= 0.0f, p - normal * d}, FeatureId::face(0)};
}

Real HalfSpace::distance_to_local_point(Vec2 p, bool solid) const {
    Real d = normal.dot(p);
    return solid ? std::fmax(0.0f, d) : d;
}

void HalfSpace::debug_fmt(std::ostream& os) const { os << "HalfSpace { normal: " << normal << " }"; }

}  // namespace vistel2d
