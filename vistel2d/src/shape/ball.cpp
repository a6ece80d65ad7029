#include "vistel2d/src/shape/ball.hpp"

#include "vistel2d/src/math/trig.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

struct BallRayTime {
    Real time;
    bool origin_inside;
};

std::optional<BallRayTime> ball_ray_time(Real radius, const Ray& ray, bool solid) {
    Vec2 o = ray.origin;
    Vec2 d = ray.dir;
    Real a = d.norm_squared();
    Real b = o.dot(d);
    Real c = o.norm_squared() - radius * radius;
    if (a == 0.0f) {
        if (c > 0.0f) return std::nullopt;
        return BallRayTime{0.0f, true};
    }
    if (c > 0.0f && b > 0.0f) return std::nullopt;  // outside and moving away
    Real delta = b * b - c * a;
    if (delta < 0.0f) return std::nullopt;
    Real sq = std::sqrt(delta);
    Real t = (-b - sq) / a;
    if (t <= 0.0f) return BallRayTime{solid ? 0.0f : (sq - b) / a, true};
    return BallRayTime{t, false};
}

}  // namespace

std::optional<Real> Ball::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    auto hit = ball_ray_time(radius, ray, solid);
    if (!hit || !(max_time_of_impact >= hit->time)) return std::nullopt;
    return hit->time;
}

std::optional<RayHit> Ball::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                          bool solid) const {
    auto hit = ball_ray_time(radius, ray, solid);
    if (!hit || !(max_time_of_impact >= hit->time)) return std::nullopt;
    // At the centre itself the normal is taken along the ray (against it from inside), as for
    // the other shapes; a ray that does not move has only the fallback.
    Vec2 normal;
    if (!ray.point_at(hit->time).try_normalize(0.0f, normal) && !ray.dir.try_normalize(0.0f, normal))
        normal = Vec2::y_axis();
    if (hit->origin_inside) normal = -normal;
    return RayHit{hit->time, normal, FeatureId::face(0)};
}

namespace {

// The point of the circle of radius r on the ray from the centre through p. The centre itself
// has no such ray: it goes along +x. Beyond the range of the squares the length is taken apart.
Vec2 onto_circle(Vec2 p, Real r) {
    const Real q = p.norm_squared();
    if (Vec2::square_in_range(q)) return p * (r / std::sqrt(q));
    const Real len = p.norm();
    if (len == 0.0f) return Vec2{r, 0.0f};
    return p / len * r;
}

}  // namespace

PointProjection Ball::project_local_point(Vec2 p, bool solid) const {
    const bool inside = p.norm_at_most(radius);
    if (solid && inside) return {true, p};
    return {inside, onto_circle(p, radius)};
}

std::pair<PointProjection, FeatureId> Ball::project_local_point_and_get_feature(Vec2 p) const {
    return {{p.norm_at_most(radius), onto_circle(p, radius)}, FeatureId::face(0)};
}

Real Ball::distance_to_local_point(Vec2 p, bool solid) const {
    Real e = p.norm() - radius;
    return solid && e < 0.0f ? 0.0f : e;
}

std::unique_ptr<Shape> Ball::scale_dyn(Vec2 scale, std::uint32_t subdivisions) const {
    if (scale.x == scale.y) return std::make_unique<Ball>(std::fabs(scale.x) * radius);
    // An ellipse becomes the polygon of the scaled outline.
    return scaled_outline_polygon(to_polyline(subdivisions), scale);
}

std::optional<Vec2> Ball::feature_normal_at_point(FeatureId, Vec2 point) const {
    if (point.norm_squared() > EPSILON_SQUARED) return point.normalize();
    return std::nullopt;
}

void Ball::debug_fmt(std::ostream& os) const { os << "Ball { radius: " << radius << " }"; }

std::vector<Vec2> Ball::to_polyline(std::uint32_t n) const {
    std::vector<Vec2> out;
    out.reserve(n);
    Real step = TWO_PI / static_cast<Real>(n);
    Real angle = 0.0f;
    Real r = (radius + radius) * 0.5f;
    for (std::uint32_t k = 0; k < n; ++k) {
        const SinCos sc = real_sin_cos(angle);
        out.push_back(Vec2{sc.cos, sc.sin} * r);
        angle += step;
    }
    return out;
}

}  // namespace vistel2d
