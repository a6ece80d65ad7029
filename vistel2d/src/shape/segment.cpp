#include "vistel2d/src/shape/segment.hpp"

#include <cmath>

#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

bool approx_zero(Real k) { return relative_eq(k, 0.0f, EPSILON, EPSILON); }

SplitOutcome<Segment> side_of(Real sigma) {
    return sigma >= 0.0f ? SplitOutcome<Segment>::negative_side() : SplitOutcome<Segment>::positive_side();
}

}  // namespace

std::optional<Vec2> Segment::direction() const {
    Vec2 d = b - a;
    Real sq = d.norm_squared();
    if (sq <= EPSILON_SQUARED) return std::nullopt;
    return d / std::sqrt(sq);
}

std::optional<Vec2> Segment::normal() const {
    Real sq = (b - a).norm_squared();
    if (sq <= EPSILON_SQUARED) return std::nullopt;
    return scaled_normal() / std::sqrt(sq);
}

std::optional<Vec2> Segment::feature_normal(FeatureId feature) const {
    auto u = direction();
    if (!u) return Vec2{0.0f, 1.0f};
    switch (feature.kind) {
        case FeatureId::Kind::Vertex: return feature.index == 0 ? *u : -*u;
        case FeatureId::Kind::Face:
            return feature.index == 0 ? Vec2{u->y, -u->x} : Vec2{-u->y, u->x};
        case FeatureId::Kind::Unknown: break;
    }
    return std::nullopt;
}

Vec2 Segment::point_at(const SegmentPointLocation& location) const {
    if (location.is_on_edge()) return a * location.bcoords[0] + b * location.bcoords[1];
    if (location.vertex == 0) return a;
    if (location.vertex == 1) return b;
    fatal_index(location.vertex, 2);
}

SplitOutcome<Segment> Segment::canonical_split(int axis, Real bias, Real epsilon) const {
    if (axis != 0 && axis != 1) fatal("Matrix index out of bounds.");
    return local_split(axis == 0 ? Vec2::x_axis() : Vec2::y_axis(), bias, epsilon);
}

std::pair<SplitOutcome<Segment>, std::optional<std::pair<Vec2, Real>>> Segment::local_split_and_get_intersection(
    Vec2 n, Real bias, Real epsilon) const {
    const Vec2 d = b - a;
    const Real sigma = bias - n.dot(a);  // ≥ 0 when a is on the negative side
    const Real kappa = n.dot(d);
    if (approx_zero(kappa)) return {side_of(sigma), std::nullopt};

    const Real t = sigma / kappa;
    const Real len = d.norm();
    const Real lambda = len * t;  // distance from a to the crossing
    if (epsilon >= lambda || lambda >= len - epsilon) {
        // The crossing lies at an end point or outside: the whole segment is on the side of the
        // end farther from it, since the nearer end may lie on the line itself.
        bool a_farther = lambda >= len - lambda;
        return {side_of(a_farther ? sigma : bias - n.dot(b)), std::nullopt};
    }

    const Vec2 p = a + d * t;
    Segment to_a{a, p};
    Segment to_b{p, b};
    auto outcome = sigma >= 0.0f ? SplitOutcome<Segment>::pair(to_a, to_b) : SplitOutcome<Segment>::pair(to_b, to_a);
    return {outcome, std::pair{p, t}};
}

std::pair<PointProjection, SegmentPointLocation> Segment::project_local_point_and_get_location(Vec2 p,
                                                                                               bool) const {
    const Vec2 ab = b - a;
    const Vec2 ap = p - a;
    const Real s = ap.dot(ab);
    Vec2 proj;
    SegmentPointLocation location;
    if (s <= 0.0f) {
        proj = a;
        location = SegmentPointLocation::on_vertex(0);
    } else {
        const Real sqnab = ab.norm_squared();
        if (s >= sqnab) {
            proj = b;
            location = SegmentPointLocation::on_vertex(1);
        } else {
            if (sqnab != 0.0f) {
                const Real t = s / sqnab;
                proj = a + ab * t;
                location = SegmentPointLocation::on_edge({1.0f - t, t});
            } else {
                // A segment too short to square, seen from a point whose offset overflows (infinity
                // times a zero component): finite input, so the segment answers as its first vertex.
                const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) &&
                                    std::isfinite(b.y) && std::isfinite(p.x) && std::isfinite(p.y);
                if (!finite) fatal("assertion failed: sqnab != 0.0");
                proj = a;
                location = SegmentPointLocation::on_vertex(0);
            }
        }
    }
    const bool inside = relative_eq(proj.x, p.x, EPSILON, EPSILON) && relative_eq(proj.y, p.y, EPSILON, EPSILON);
    return {PointProjection{inside, proj}, location};
}

std::pair<PointProjection, FeatureId> Segment::project_local_point_and_get_feature(Vec2 p) const {
    auto [proj, location] = project_local_point_and_get_location(p, false);
    if (location.is_on_vertex()) return {proj, FeatureId::vertex(location.vertex)};
    // A NaN product goes to face 1.
    bool face0 = (p - proj.point).dot(scaled_normal()) >= 0.0f;
    return {proj, FeatureId::face(face0 ? 0u : 1u)};
}

void Segment::local_support_feature(Vec2, PolygonalFeature& out) const { out = PolygonalFeature::from(*this); }

// Every test is relative to the lengths involved: the lines are parallel when the sine of their
// angle squared is at most ε, and a ray that does not move or a segment that is a point is hit
// only within ε (the distance under which parallel lines count as one) of the other.
std::optional<RayHit> Segment::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                             bool) const {
    const Vec2 d = b - a;
    const Vec2 r = ray.dir;
    const Vec2 w = ray.origin - a;
    const Real sq_r = r.norm_squared();
    const Real sq_d = d.norm_squared();
    const bool point_ray = !(sq_r >= POINT_LIKE_SQUARED);
    const bool point_segment = !(sq_d >= POINT_LIKE_SQUARED);
    const Vec2 n = point_segment ? Vec2::zeros() : scaled_normal() / std::sqrt(sq_d);

    // The face whose side the ray comes from.
    auto face_hit = [&](Real time) {
        if (n.dot(r) > 0.0f) return RayHit{time, -n, FeatureId::face(1)};
        return RayHit{time, n, FeatureId::face(0)};
    };

    if (point_segment) {
        // The segment is its end point a: the ray hits it at its closest approach, when that
        // passes within tolerance.
        Real s = point_ray ? 0.0f : std::fmax(-r.dot(w) / sq_r, 0.0f);
        if (!(s <= max_time_of_impact) || !((w + r * s).norm_squared() < EPSILON_SQUARED)) return std::nullopt;
        return face_hit(s);
    }
    if (point_ray) {
        // The ray stays at its origin: a hit at time 0 when the origin lies on the segment.
        Real t = std::fmin(std::fmax(d.dot(w) / sq_d, 0.0f), 1.0f);
        if (!(0.0f <= max_time_of_impact) || !((w - d * t).norm_squared() < EPSILON_SQUARED)) return std::nullopt;
        return face_hit(0.0f);
    }

    const Real bb = r.dot(d);
    const Real c = r.dot(w);
    const Real f = d.dot(w);
    const Real ae = sq_r * sq_d;
    const Real denom = ae - bb * bb;
    if (!(denom <= EPSILON * ae) && !within_ulps(ae, bb * bb, 4)) {
        const Real s = (bb * f - c * sq_d) / denom;
        const Real t = (bb * s + f) / sq_d;
        if (t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= max_time_of_impact) return face_hit(s);
        // Where the ray passes an end point the parameter along the segment loses its precision
        // and may fall just outside [0, 1]. The sides of the ray's line on which the two ends lie
        // tell whether it crosses; if so, it crosses at the end the parameter points to.
        const Real side_a = r.perp(a - ray.origin);
        const Real side_b = r.perp(b - ray.origin);
        const bool crosses = (side_a <= 0.0f && side_b >= 0.0f) || (side_a >= 0.0f && side_b <= 0.0f);
        if (!crosses || !(t < 0.0f || t > 1.0f)) return std::nullopt;
        const Real s_end = ((t < 0.0f ? a : b) - ray.origin).dot(r) / sq_r;
        if (s_end >= 0.0f && s_end <= max_time_of_impact) return face_hit(s_end);
        return std::nullopt;
    }

    // Parallel lines: only a collinear ray can hit, at the nearer end point or, starting on
    // the segment, at once.
    const Vec2 q = a - ray.origin;
    if (!(std::fabs(n.dot(q)) < EPSILON)) return std::nullopt;
    const Real delta1 = q.dot(r);
    const Real delta2 = delta1 + bb;
    if (delta1 >= 0.0f && delta2 >= 0.0f) {
        const Real tau = std::fmin(delta1, delta2) / sq_r;
        if (tau > max_time_of_impact) return std::nullopt;
        if (delta2 >= delta1) return RayHit{tau, n, FeatureId::vertex(0)};
        return RayHit{delta2 / sq_r, n, FeatureId::vertex(1)};
    }
    if (delta1 >= 0.0f || delta2 >= 0.0f) return RayHit{0.0f, n, FeatureId::face(0)};
    return std::nullopt;
}

Aabb Segment::compute_local_aabb() const {
    return {{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y}, {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y}};
}

BoundingSphere Segment::compute_local_bounding_sphere() const {
    Vec2 c = a * 0.5f + b * 0.5f;
    return {c, std::fmax((c - b).norm(), (c - a).norm())};
}

void Segment::debug_fmt(std::ostream& os) const { os << "Segment { a: " << a << ", b: " << b << " }"; }

PolygonalFeature PolygonalFeature::from(const Segment& segment) {
    PolygonalFeature f;
    f.vertices = {segment.a, segment.b};
    f.vertex_ids = {PackedFeatureId::vertex(0), PackedFeatureId::vertex(2)};
    f.face_id = PackedFeatureId::face(1);
    f.vertex_count = 2;
    return f;
}

}  // namespace vistel2d
