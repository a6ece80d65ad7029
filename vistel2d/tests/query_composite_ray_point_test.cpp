#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "vistel2d/src/query/visitors/composite_point_containment_test.hpp"
#include "vistel2d/src/query/visitors/point_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/query/visitors/ray_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/shape/trimesh.hpp"

using namespace vistel2d;

namespace {

constexpr Real INF = std::numeric_limits<Real>::infinity();

std::uint32_t part_count(const TriMesh& s) { return s.num_triangles(); }
std::uint32_t part_count(const Polyline& s) { return static_cast<std::uint32_t>(s.num_segments()); }
std::uint32_t part_count(const Compound& s) { return static_cast<std::uint32_t>(s.shapes().size()); }

// One part's answer, kept for the brute-force comparison.
template <class Answer>
struct PartAnswer {
    std::uint32_t id;
    Answer answer;
};

// Every part's answer, part by part, from the same part query the composite uses.
template <class S, class Ask>
auto ask_every_part(const S& shape, Ask&& ask) {
    using Answer = typename std::invoke_result_t<Ask&, const Iso2*, const typename S::PartShape&>::value_type;
    std::vector<PartAnswer<Answer>> out;
    for (std::uint32_t i = 0; i < part_count(shape); ++i) {
        shape.map_typed_part_at(i, [&](const Iso2* pose, const typename S::PartShape& part, const NormalConstraints*) {
            if (std::optional<Answer> a = ask(pose, part)) out.push_back({i, std::move(*a)});
        });
    }
    return out;
}

Real time_of(Real t) { return t; }
Real time_of(const RayHit& h) { return h.time_of_impact; }

// The answers with the smallest time.
template <class Answer>
std::vector<PartAnswer<Answer>> earliest(const std::vector<PartAnswer<Answer>>& all) {
    Real best = INF;
    for (const auto& a : all) best = std::fmin(best, time_of(a.answer));
    std::vector<PartAnswer<Answer>> out;
    for (const auto& a : all) {
        if (time_of(a.answer) == best) out.push_back(a);
    }
    return out;
}

// The projections the composite may answer with: when inside answers end the walk and some part
// reports the point inside, any of those; otherwise the nearest ones.
template <class Answer, class ProjOf>
std::vector<PartAnswer<Answer>> acceptable(const std::vector<PartAnswer<Answer>>& all, Vec2 point, bool stop_inside,
                                           ProjOf&& proj_of) {
    std::vector<PartAnswer<Answer>> out;
    if (stop_inside) {
        for (const auto& a : all) {
            if (proj_of(a.answer).is_inside) out.push_back(a);
        }
        if (!out.empty()) return out;
    }
    Real best = INF;
    for (const auto& a : all) best = std::fmin(best, (proj_of(a.answer).point - point).norm());
    for (const auto& a : all) {
        if ((proj_of(a.answer).point - point).norm() == best) out.push_back(a);
    }
    return out;
}

PointProjection plain(const PointProjection& p) { return p; }
template <class X>
PointProjection first_of(const std::pair<PointProjection, X>& p) {
    return p.first;
}

template <class S>
std::optional<RayHit> part_hit(const Iso2* pose, const S& part, const Ray& ray, Real max, bool solid) {
    return pose != nullptr ? part.cast_ray_and_get_normal(*pose, ray, max, solid)
                           : part.cast_local_ray_and_get_normal(ray, max, solid);
}
template <class S>
std::optional<Real> part_time(const Iso2* pose, const S& part, const Ray& ray, Real max, bool solid) {
    return pose != nullptr ? part.cast_ray(*pose, ray, max, solid) : part.cast_local_ray(ray, max, solid);
}

// The composite's hit in its own frame, from the hit of part `id`.
enum class HitFeature { Part, MeshFaces };

RayHit composite_hit(HitFeature rule, std::uint32_t id, std::uint32_t parts, RayHit hit) {
    if (rule == HitFeature::MeshFaces) {
        hit.feature = hit.feature == FeatureId::face(1) ? FeatureId::face(id + parts) : FeatureId::face(id);
    }
    return hit;
}

// Ray casts of `shape` at `pose` against the parts asked one by one in the shape's frame.
template <class S>
void check_ray(const S& shape, HitFeature rule, const Iso2& pose, const Ray& ray, Real max, bool solid) {
    const Ray local = ray.inverse_transform_by(pose);
    const auto hits = ask_every_part(shape, [&](const Iso2* p, const auto& part) {
        return part_hit(p, part, local, max, solid);
    });
    const auto times = ask_every_part(shape, [&](const Iso2* p, const auto& part) {
        return part_time(p, part, local, max, solid);
    });
    const auto solid_times = ask_every_part(shape, [&](const Iso2* p, const auto& part) {
        return part_time(p, part, local, max, true);
    });

    const std::optional<RayHit> hit = shape.cast_ray_and_get_normal(pose, ray, max, solid);
    const std::optional<Real> time = shape.cast_ray(pose, ray, max, solid);
    ASSERT_EQ(hit.has_value(), !hits.empty());
    ASSERT_EQ(time.has_value(), !times.empty());
    EXPECT_EQ(shape.intersects_ray(pose, ray, max), !solid_times.empty());
    if (time) {
        EXPECT_EQ(*time, earliest(times).front().answer);
    }
    if (!hit) return;
    bool matched = false;
    for (const auto& [id, part] : earliest(hits)) {
        const RayHit expected = composite_hit(rule, id, part_count(shape), part).transform_by(pose);
        matched = matched || expected == *hit;
    }
    EXPECT_TRUE(matched) << "time " << hit->time_of_impact << " normal " << hit->normal << " feature "
                         << hit->feature;
}

// Containment of `shape` at `pose` against the parts one by one. A part is asked only when its
// box holds the point exactly: the parts' own tests may accept points a rounding error outside.
template <class S>
void check_containment(const S& shape, const Iso2& pose, Vec2 world_point) {
    const Vec2 p = pose.inverse_transform_point(world_point);
    const auto inside = ask_every_part(shape, [&](const Iso2* q, const auto& part) -> std::optional<bool> {
        const Aabb box = q != nullptr ? part.compute_aabb(*q) : part.compute_local_aabb();
        const bool in_box = box.mins.x <= p.x && p.x <= box.maxs.x && box.mins.y <= p.y && p.y <= box.maxs.y;
        if (in_box &&
            (q != nullptr ? part.contains_local_point(q->inverse_transform_point(p)) : part.contains_local_point(p))) {
            return true;
        }
        return std::nullopt;
    });
    EXPECT_EQ(shape.contains_point(pose, world_point), !inside.empty());
}

// The plain projection, its distance and its bounded form. `project_part` is the part projection
// the composite uses; `strict_bound`: the maximum distance bounds the walk (a mesh) as well as
// filtering the projection it finds.
template <class S, class ProjectPart>
void check_projection(const S& shape, const Iso2& pose, Vec2 world_point, bool solid, Real max_dist_factor,
                      bool strict_bound, ProjectPart&& project_part) {
    const Vec2 p = pose.inverse_transform_point(world_point);
    const auto all = ask_every_part(shape, [&](const Iso2* q, const auto& part) {
        return std::optional<PointProjection>(project_part(q, part, p, solid));
    });
    const auto ok = acceptable(all, p, solid, plain);
    ASSERT_FALSE(ok.empty());
    auto is_acceptable_world = [&](const PointProjection& world) {
        for (const auto& a : ok) {
            if (a.answer.transform_by(pose) == world) return true;
        }
        return false;
    };

    const PointProjection proj = shape.project_point(pose, world_point, solid);
    EXPECT_TRUE(is_acceptable_world(proj)) << proj.point << " inside " << proj.is_inside;
    // The distance is taken in the shape's frame, from the same local projection.
    const PointProjection local = shape.project_local_point(p, solid);
    const Real d = (p - local.point).norm();
    EXPECT_EQ(shape.distance_to_point(pose, world_point, solid), local.is_inside && !solid ? -d : d);

    // A bound on the walk takes the nearest part when it is not farther than the maximum; a filter
    // keeps the plain projection when it is not farther. A walk that stops at a part holding the
    // point needs only a maximum that is not negative.
    Real nearest = INF;
    for (const auto& a : all) nearest = std::fmin(nearest, (a.answer.point - p).norm());
    const Real reference = strict_bound ? nearest : d;
    const Real max_dist = max_dist_factor == INF ? INF : reference * max_dist_factor;
    const std::optional<PointProjection> bounded = shape.project_point_with_max_dist(pose, world_point, solid, max_dist);
    bool expect_found = strict_bound ? nearest <= max_dist : d <= max_dist;
    if (strict_bound && solid && ok.front().answer.is_inside) expect_found = max_dist >= 0.0f;
    ASSERT_EQ(bounded.has_value(), expect_found) << "nearest " << nearest << " max " << max_dist;
    if (bounded) {
        EXPECT_TRUE(is_acceptable_world(*bounded));
    }
}

// Random poses, rays and points (fixed seed) over a box around the shape's local box.
struct Sampler {
    std::mt19937 rng;
    Aabb box;

    Real uniform(Real lo, Real hi) { return std::uniform_real_distribution<Real>(lo, hi)(rng); }
    bool coin(double p = 0.5) { return std::bernoulli_distribution(p)(rng); }
    Vec2 local_point() {
        const Vec2 margin = box.half_extents() * 0.4f + Vec2{0.5f, 0.5f};
        return {uniform(box.mins.x - margin.x, box.maxs.x + margin.x), uniform(box.mins.y - margin.y, box.maxs.y + margin.y)};
    }
    Iso2 pose() { return Iso2::new_({uniform(-5, 5), uniform(-5, 5)}, uniform(-3.2f, 3.2f)); }
    // A ray through the region of the shape, often aimed at a point of it; times in units of a
    // direction that is not always unit.
    Ray local_ray() {
        const Vec2 from = local_point() * 1.5f;
        Vec2 dir = coin(0.7) ? local_point() - from : Vec2{uniform(-1, 1), uniform(-1, 1)};
        const Real len = dir.norm();
        if (len > 0.0f) dir = dir / len * uniform(0.5f, 2.0f);
        return {from, dir};
    }
    Real max_time() { return coin(0.6) ? REAL_MAX : uniform(0.0f, 15.0f); }
    Real max_dist_factor() {
        static constexpr Real factors[] = {0.5f, 0.999f, 1.0f, 1.001f, 3.0f, INF, 0.0f};
        return factors[std::uniform_int_distribution<int>(0, 6)(rng)];
    }
};

TriMesh random_mesh(std::mt19937& rng) {
    std::uniform_real_distribution<Real> jitter(-0.3f, 0.3f);
    std::bernoulli_distribution coin(0.5);
    std::bernoulli_distribution hole(0.15);
    constexpr std::uint32_t n = 8;
    std::vector<Vec2> vertices;
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            vertices.push_back({static_cast<Real>(i) + jitter(rng), static_cast<Real>(j) * 0.8f + jitter(rng)});
        }
    }
    std::vector<TriangleIndices> triangles;
    for (std::uint32_t j = 0; j + 1 < n; ++j) {
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            if (hole(rng)) continue;
            const std::uint32_t a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
            // Both windings occur, so rays meet the back of edges too.
            triangles.push_back(coin(rng) ? TriangleIndices{a, b, c} : TriangleIndices{b, a, c});
            triangles.push_back(coin(rng) ? TriangleIndices{a, c, d} : TriangleIndices{c, a, d});
        }
    }
    return TriMesh::new_(std::move(vertices), std::move(triangles));
}

Polyline random_polyline(std::mt19937& rng) {
    std::uniform_real_distribution<Real> step(-1.2f, 1.2f);
    std::vector<Vec2> vertices{{0, 0}};
    for (int i = 0; i < 40; ++i) vertices.push_back(vertices.back() + Vec2{std::fabs(step(rng)) * 0.5f, step(rng)});
    std::vector<Polyline::IndexPair> pairs;
    for (std::uint32_t i = 0; i + 1 < vertices.size(); ++i) pairs.push_back({i, i + 1});
    // A closed loop apart from the chain, and a repeated segment.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {{3, 4}, {6, 4}, {5, 7}});
    pairs.insert(pairs.end(), {{base, base + 1}, {base + 1, base + 2}, {base + 2, base}, {3, 4}});
    return Polyline(std::move(vertices), std::move(pairs));
}

Compound random_compound(std::mt19937& rng) {
    std::uniform_real_distribution<Real> pos(-6.0f, 6.0f);
    std::uniform_real_distribution<Real> angle(-3.2f, 3.2f);
    std::uniform_real_distribution<Real> size(0.3f, 1.5f);
    std::vector<std::pair<Iso2, SharedShape>> parts;
    for (int i = 0; i < 14; ++i) {
        const Real s = size(rng);
        SharedShape shape = [&]() {
            switch (i % 7) {
                case 0: return SharedShape::ball(s);
                case 1: return SharedShape::cuboid(s, 0.5f * s);
                case 2: return SharedShape::capsule({-s, 0}, {s, 0.2f}, 0.3f * s);
                case 3: return SharedShape::triangle({0, 0}, {s, 0.2f}, {0.3f, s});
                case 4: return SharedShape::segment({-s, -0.5f}, {s, 0.5f});
                case 5: return *SharedShape::convex_polyline({{-s, -s}, {s, -0.5f * s}, {0.8f * s, s}, {-0.5f * s, 0.7f * s}});
                default: return SharedShape::heightfield({0.0f, 0.4f * s, -0.2f, 0.3f, 0.1f}, {3.0f * s, 1.0f});
            }
        }();
        parts.emplace_back(Iso2::new_({pos(rng), pos(rng)}, angle(rng)), std::move(shape));
    }
    // Two parts on top of one another.
    parts.emplace_back(parts[1].first, SharedShape::ball(0.4f));
    return Compound(std::move(parts));
}

// Points of the shape's own outline, where projections lie on parts and walks may stop early.
std::vector<Vec2> outline_points(const std::vector<Vec2>& vertices) {
    std::vector<Vec2> out = vertices;
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) out.push_back((vertices[i] + vertices[i + 1]) * 0.5f);
    return out;
}

}  // namespace

namespace {

// The feature form against the parts' own projections with feature: with `stop_inside` the walk
// ends at a part holding the point; the feature is the face of the part's id.
template <class S>
PointProjection check_feature_projection(const S& shape, const Iso2& pose, Vec2 world_point, bool stop_inside) {
    const Vec2 p = pose.inverse_transform_point(world_point);
    const auto all = ask_every_part(shape, [&](const Iso2*, const typename S::PartShape& part) {
        return std::optional(part.project_local_point_and_get_feature(p));
    });
    const auto ok = acceptable(all, p, stop_inside, [](const auto& a) { return a.first; });
    const auto [proj, feature] = shape.project_point_and_get_feature(pose, world_point);
    bool matched = false;
    for (const auto& a : ok) {
        matched = matched || (a.answer.first.transform_by(pose) == proj && feature == FeatureId::face(a.id));
    }
    EXPECT_TRUE(matched) << feature;
    return proj;
}

struct Counts {
    int hits = 0;
    int inside = 0;
};

// Random poses, rays and points against the parts; one point in five is taken from `outline`,
// on the shape itself. `extra`(pose, world point, solid) runs the shape's own further checks and
// tells whether the point counted as inside.
template <class S, class ProjectPart, class Extra>
Counts compare_with_parts(const S& shape, std::uint32_t seed, HitFeature rule, bool strict_bound,
                          const std::vector<Vec2>& outline, ProjectPart&& project_part, Extra&& extra) {
    Sampler sample{std::mt19937(seed), shape.compute_local_aabb()};
    Counts counts;
    for (int k = 0; k < 3000; ++k) {
        const Iso2 pose = sample.pose();
        const Ray ray = sample.local_ray().transform_by(pose);
        const Real max = sample.max_time();
        const bool solid = sample.coin();
        SCOPED_TRACE(testing::Message() << "case " << k);
        check_ray(shape, rule, pose, ray, max, solid);
        counts.hits += shape.cast_ray(pose, ray, max, solid).has_value();

        const bool on_shape = k % 5 == 0 && !outline.empty();
        const Vec2 p =
            pose.transform_point(on_shape ? outline[static_cast<std::size_t>(k) % outline.size()] : sample.local_point());
        check_containment(shape, pose, p);
        check_projection(shape, pose, p, solid, sample.max_dist_factor(), strict_bound, project_part);
        counts.inside += extra(pose, p, solid);
    }
    return counts;
}

}  // namespace

TEST(CompositeRayPointAgainstParts, TriangleMesh) {
    std::mt19937 rng(9001);
    const TriMesh mesh = random_mesh(rng);
    const Counts counts = compare_with_parts(
        mesh, 17, HitFeature::MeshFaces, true, outline_points(mesh.vertices()),
        [](const Iso2*, const Triangle& tri, Vec2 q, bool s) { return tri.project_local_point_and_get_location(q, s).first; },
        [&](const Iso2& pose, Vec2 p, bool solid) {
            // The located projection names the triangle and the place on it.
            const Vec2 local = pose.inverse_transform_point(p);
            const auto located = mesh.project_local_point_and_get_location(local, solid);
            const auto own = mesh.triangle(located.second.first).project_local_point_and_get_location(local, solid);
            EXPECT_EQ(located.first, own.first);
            EXPECT_EQ(located.second.second, own.second);
            // The feature form stops at the first triangle holding the point.
            return check_feature_projection(mesh, pose, p, true).is_inside;
        });
    // The samples reach every path.
    EXPECT_GT(counts.hits, 800);
    EXPECT_GT(counts.inside, 300);
    int back_faces = 0;
    Sampler sample{std::mt19937(3), mesh.local_aabb()};
    for (int k = 0; k < 1000; ++k) {
        auto hit = mesh.cast_local_ray_and_get_normal(sample.local_ray(), REAL_MAX, false);
        back_faces += hit && hit->feature.index >= mesh.num_triangles();
    }
    EXPECT_GT(back_faces, 50);
}

TEST(CompositeRayPointAgainstParts, Polyline) {
    std::mt19937 rng(424242);
    const Polyline polyline = random_polyline(rng);
    const Counts counts = compare_with_parts(
        polyline, 23, HitFeature::Part, false, outline_points(polyline.vertices()),
        [](const Iso2*, const Segment& seg, Vec2 q, bool s) { return seg.project_local_point_and_get_location(q, s).first; },
        // The feature form never stops early and names the nearest segment.
        [&](const Iso2& pose, Vec2 p, bool) { return check_feature_projection(polyline, pose, p, false).is_inside; });
    EXPECT_GT(counts.hits, 800);
    EXPECT_GT(counts.inside, 300);
}

TEST(CompositeRayPointAgainstParts, Compound) {
    std::mt19937 rng(77);
    const Compound compound = random_compound(rng);
    const Counts counts = compare_with_parts(
        compound, 29, HitFeature::Part, false, {},
        [](const Iso2* q, const Shape& part, Vec2 x, bool s) { return part.project_point(*q, x, s); },
        [&](const Iso2& pose, Vec2 p, bool) {
            // The feature form is the hollow projection, with no feature.
            const auto [proj, feature] = compound.project_point_and_get_feature(pose, p);
            EXPECT_EQ(proj, compound.project_point(pose, p, false));
            EXPECT_TRUE(feature.is_unknown());
            return compound.contains_point(pose, p);
        });
    EXPECT_GT(counts.hits, 800);
    EXPECT_GT(counts.inside, 100);
}

TEST(CompositeRayPointAgainstParts, HeightField) {
    // A heightfield finds its cells by quantizing x: against a loop over its present segments.
    std::mt19937 rng(5);
    std::uniform_real_distribution<Real> height(-1.0f, 1.0f);
    std::vector<Real> heights;
    for (int i = 0; i < 30; ++i) heights.push_back(height(rng));
    HeightField field(heights, {12.0f, 2.0f});
    for (std::uint32_t i : {3u, 4u, 17u, 28u}) field.set_segment_removed(i, true);
    const std::uint32_t cells = field.num_cells();

    Sampler sample{std::mt19937(31), field.compute_local_aabb()};
    int hits = 0, compared = 0;
    for (int k = 0; k < 4000; ++k) {
        const Iso2 pose = sample.pose();
        const Ray local_ray = sample.local_ray();
        const Ray ray = local_ray.transform_by(pose);
        const Real max = sample.max_time();
        SCOPED_TRACE(testing::Message() << "case " << k);

        // Segment by segment; rays that graze a segment end or run along one are ambiguous
        // between the two tests and skipped.
        std::optional<RayHit> best;
        std::uint32_t best_cell = 0;
        bool ambiguous = false;
        for (std::uint32_t i = 0; i < cells; ++i) {
            const std::optional<Segment> seg = field.segment_at(i);
            if (!seg) continue;
            const Vec2 u = seg->b - seg->a;
            if (std::fabs(u.normalize().perp(local_ray.dir.normalize())) < 1e-3f) ambiguous = true;
            const auto hit = seg->cast_local_ray_and_get_normal(local_ray, max, true);
            if (!hit) continue;
            const Real s = (local_ray.point_at(hit->time_of_impact) - seg->a).dot(u) / u.norm_squared();
            if (s < 1e-3f || s > 1.0f - 1e-3f || hit->time_of_impact > max * 0.999f) ambiguous = true;
            if (!best || hit->time_of_impact < best->time_of_impact) {
                best = hit;
                best_cell = i;
            }
        }
        if (ambiguous) continue;
        ++compared;
        const auto hit = field.cast_ray_and_get_normal(pose, ray, max, sample.coin());
        ASSERT_EQ(hit.has_value(), best.has_value());
        EXPECT_EQ(field.intersects_ray(pose, ray, max), best.has_value());
        if (!hit) continue;
        ++hits;
        EXPECT_NEAR(hit->time_of_impact, best->time_of_impact, 1e-4f * std::fmax(1.0f, best->time_of_impact));
        // The right-hand normal of the segment, not turned toward the ray; the back side counts
        // past the cells.
        const Segment seg = *field.segment_at(best_cell);
        const Vec2 m = Vec2{seg.b.y - seg.a.y, seg.a.x - seg.b.x}.normalize();
        const Vec2 world_normal = pose.transform_vector(m);
        EXPECT_NEAR(hit->normal.x, world_normal.x, 1e-5f);
        EXPECT_NEAR(hit->normal.y, world_normal.y, 1e-5f);
        EXPECT_EQ(hit->feature, FeatureId::face(local_ray.dir.dot(m) <= 0.0f ? best_cell : best_cell + cells));
    }
    EXPECT_GT(compared, 2500);
    EXPECT_GT(hits, 700);

    int bounded_found = 0;
    for (int k = 0; k < 3000; ++k) {
        const Iso2 pose = sample.pose();
        const Vec2 p = pose.transform_point(sample.local_point());
        const Vec2 local = pose.inverse_transform_point(p);
        const bool solid = sample.coin();
        SCOPED_TRACE(testing::Message() << "point " << local);
        PointProjection nearest{};
        Real nearest_sq = INF;
        for (const Segment& seg : field.segments()) {
            const PointProjection proj = seg.project_local_point_and_get_location(local, false).first;
            const Real sq = (proj.point - local).norm_squared();
            if (sq < nearest_sq) {
                nearest_sq = sq;
                nearest = proj;
            }
        }
        const PointProjection proj = field.project_point(pose, p, solid);
        EXPECT_EQ(proj, nearest.transform_by(pose));
        const auto [with_feature, feature] = field.project_point_and_get_feature(pose, p);
        EXPECT_EQ(with_feature, proj);
        EXPECT_TRUE(feature.is_unknown());
        EXPECT_FALSE(field.contains_point(pose, p));

        // The bounded form culls cells by x and by height first, and keeps a projection exactly
        // at the maximum.
        const Real d = (nearest.point - local).norm();
        const Real factor = sample.max_dist_factor();
        const Real max_dist = factor == INF ? INF : d * factor;
        const auto bounded = field.project_local_point_with_max_dist(local, solid, max_dist);
        ASSERT_EQ(bounded.has_value(), d <= max_dist) << "distance " << d << " max " << max_dist;
        if (bounded) {
            EXPECT_EQ(*bounded, nearest);
        }
        bounded_found += bounded.has_value();
    }
    EXPECT_GT(bounded_found, 1000);
}

// A polyline without segments and a mesh whose only triangle was pruned are valid shapes: they
// hit, contain and lie near nothing, and both answer plain projections the same way.
TEST(EmptyComposites, PolylineAndPrunedMeshAnswerAlike) {
    const Polyline polyline({{1, 1}}, std::nullopt);
    const TriMesh mesh = TriMesh::with_flags({{0, 0}, {1, 0}}, {{0, 0, 1}}, TriMeshFlags::PRUNE_DEGENERATE);
    ASSERT_EQ(polyline.num_segments(), 0u);
    ASSERT_EQ(mesh.num_triangles(), 0u);
    const Iso2 pose = Iso2::new_({1, 2}, 0.5f);
    const Vec2 p{0.5f, 0.25f};
    for (const Shape* shape : {static_cast<const Shape*>(&polyline), static_cast<const Shape*>(&mesh)}) {
        SCOPED_TRACE(shape->as_typed_shape());
        for (bool solid : {true, false}) {
            EXPECT_FALSE(shape->cast_local_ray({{-1, 0}, {1, 0}}, REAL_MAX, solid).has_value());
            EXPECT_FALSE(shape->cast_ray_and_get_normal(pose, {{-1, 0}, {1, 0}}, REAL_MAX, solid).has_value());
            EXPECT_EQ(shape->project_local_point(p, solid), NO_PART_PROJECTION);
            EXPECT_EQ(shape->distance_to_point(pose, p, solid), INF);
            for (Real max : {1.0f, REAL_MAX, INF}) {
                EXPECT_FALSE(shape->project_point_with_max_dist(pose, p, solid, max).has_value()) << max;
            }
        }
        EXPECT_FALSE(shape->intersects_local_ray({{-1, 0}, {1, 0}}, REAL_MAX));
        EXPECT_FALSE(shape->contains_point(pose, p));
        const auto [proj, feature] = shape->project_local_point_and_get_feature(p);
        EXPECT_EQ(proj, NO_PART_PROJECTION);
        EXPECT_TRUE(feature.is_unknown());
    }
    const auto located = mesh.project_local_point_and_get_location(p, true);
    EXPECT_EQ(located.first, NO_PART_PROJECTION);
    EXPECT_EQ(located.second.first, INVALID_U32);
    EXPECT_FALSE(mesh.project_local_point_and_get_location_with_max_dist(p, false, INF).has_value());
    EXPECT_EQ(polyline.project_local_point_assuming_solid_interior_ccw(p).first, NO_PART_PROJECTION);
}

TEST(CompositeRayCast, MeshFeaturesInsideSolidTrianglesAndOnBackEdges) {
    // Two triangles side by side, the second wound clockwise.
    const TriMesh mesh = TriMesh::new_({{0, 0}, {1, 0}, {0, 1}, {2, 0}, {2, 1}}, {{0, 1, 2}, {1, 4, 3}});
    // From inside a solid triangle: time 0, normal (0, 1), the triangle's face.
    auto inside = mesh.cast_local_ray_and_get_normal({{1.8f, 0.3f}, {1, 0}}, REAL_MAX, true);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(*inside, (RayHit{0.0f, {0, 1}, FeatureId::face(1)}));
    // Each triangle reports the edge it hits; the triangle's face 1 becomes face i + n.
    for (const Ray& ray : {Ray{{0.2f, -1}, {0, 1}}, Ray{{1.5f, 2}, {0, -1}}, Ray{{1.9f, -1}, {0, 1}}}) {
        const auto hit = mesh.cast_local_ray_and_get_normal(ray, REAL_MAX, false);
        ASSERT_TRUE(hit.has_value());
        std::uint32_t id = ray.origin.x < 1.0f ? 0u : 1u;
        const auto tri_hit = mesh.triangle(id).cast_local_ray_and_get_normal(ray, REAL_MAX, false);
        ASSERT_TRUE(tri_hit.has_value());
        EXPECT_EQ(hit->time_of_impact, tri_hit->time_of_impact);
        EXPECT_EQ(hit->feature, FeatureId::face(tri_hit->feature == FeatureId::face(1) ? id + 2 : id));
    }
    // The maximum time prunes through the boxes only: a bound short of every part finds nothing.
    EXPECT_FALSE(mesh.cast_local_ray({{-3, 0.5f}, {1, 0}}, 2.9f, true).has_value());
    EXPECT_EQ(mesh.cast_local_ray({{-3, 0.5f}, {1, 0}}, 3.0f, true), std::optional<Real>(3.0f));
}

TEST(CompositeRayCast, EqualTimesKeepTheLaneAcceptedFirst) {
    // A box face and a segment both met at exactly t = 4; the two parts share one leaf.
    std::vector<std::pair<Iso2, SharedShape>> parts;
    parts.emplace_back(Iso2::identity(), SharedShape::segment({-1, -2}, {-1, 2}));
    parts.emplace_back(Iso2::identity(), SharedShape::cuboid(1, 1));
    for (bool reversed : {false, true}) {
        std::vector<std::pair<Iso2, SharedShape>> list = parts;
        if (reversed) std::swap(list[0], list[1]);
        const Compound compound(std::move(list));
        const auto& proxies = compound.qbvh().proxies();
        const std::uint32_t first = proxies[0].node.lane < proxies[1].node.lane ? 0u : 1u;
        auto best = best_first_on_composite(
            compound, RayCompositeShapeToiAndNormalBestFirstVisitor<Compound>(compound, {{-5, 0}, {1, 0}}, REAL_MAX, true));
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->second.time_of_impact, 4.0f);
        EXPECT_EQ(best->first, first);
    }
}

TEST(CompositePointProjection, InsideAnswersEndTheWalkWhereAsked) {
    std::vector<std::pair<Iso2, SharedShape>> parts;
    parts.emplace_back(Iso2::from_translation({0, 0}), SharedShape::cuboid(1, 1));
    parts.emplace_back(Iso2::from_translation({0.5f, 0}), SharedShape::ball(1));
    parts.emplace_back(Iso2::from_translation({5, 0}), SharedShape::ball(1));
    const Compound compound(std::move(parts));
    const Vec2 p{0.6f, 0.1f};
    // Solid: the point itself, inside, from a part that holds it.
    auto solid = best_first_on_composite(compound, PointCompositeShapeProjBestFirstVisitor<Compound>(compound, p, true));
    ASSERT_TRUE(solid.has_value());
    EXPECT_EQ(solid->first, (PointProjection{true, p}));
    EXPECT_LT(solid->second, 2u);
    EXPECT_EQ(compound.project_local_point(p, true), (PointProjection{true, p}));
    // Hollow: the nearest boundary among the parts, still flagged inside.
    const PointProjection hollow = compound.project_local_point(p, false);
    EXPECT_TRUE(hollow.is_inside);
    EXPECT_NEAR(hollow.point.x, 1.0f, 1e-6f);
    EXPECT_NEAR(compound.distance_to_local_point(p, false), -0.4f, 1e-6f);

    // A mesh point inside a triangle: its boundary projection, inside, that triangle's face.
    const TriMesh mesh = TriMesh::new_({{0, 0}, {4, 0}, {0, 4}, {4, 4}}, {{0, 1, 2}, {1, 3, 2}});
    const auto [proj, feature] = mesh.project_local_point_and_get_feature({3, 2.5f});
    EXPECT_TRUE(proj.is_inside);
    EXPECT_EQ(feature, FeatureId::face(1));
    EXPECT_NEAR((proj.point - Vec2{3, 2.5f}).norm(), 1.0f, 1e-6f);
    // One triangle: minus the distance to its boundary when hollow, 0 when solid.
    const TriMesh one = TriMesh::new_({{0, 0}, {4, 0}, {0, 4}}, {{0, 1, 2}});
    EXPECT_NEAR(one.distance_to_local_point({1, 1}, false), -1.0f, 1e-6f);
    EXPECT_EQ(one.distance_to_local_point({1, 1}, true), 0.0f);
}

TEST(CompositePointProjection, MaximumDistanceExactlyAtTheNearestPart) {
    // Each shape's nearest part lies exactly 2 from the point (4, 0.5).
    const Vec2 p{4, 0.5f};
    const TriMesh mesh = TriMesh::new_({{0, 0}, {2, 0}, {2, 1}}, {{0, 1, 2}});
    const Polyline polyline({{2, 0}, {2, 1}}, std::nullopt);
    std::vector<std::pair<Iso2, SharedShape>> parts;
    parts.emplace_back(Iso2::identity(), SharedShape::segment({2, 0}, {2, 1}));
    const Compound compound(std::move(parts));
    struct Case {
        const Shape& shape;
        bool at_bound;
    };
    for (const Case& c : {Case{mesh, true}, Case{polyline, true}, Case{compound, true}}) {
        SCOPED_TRACE(c.shape.as_typed_shape());
        ASSERT_EQ(c.shape.project_local_point(p, true).point, (Vec2{2, 0.5f}));
        EXPECT_EQ(c.shape.project_local_point_with_max_dist(p, true, 2.0f).has_value(), c.at_bound);
        EXPECT_TRUE(c.shape.project_local_point_with_max_dist(p, true, 2.5f).has_value());
        EXPECT_FALSE(c.shape.project_local_point_with_max_dist(p, true, 1.5f).has_value());
        EXPECT_TRUE(c.shape.project_local_point_with_max_dist(p, true, INF).has_value());
    }
    // A point on the mesh is at distance 0, within a maximum of 0.
    EXPECT_TRUE(mesh.project_local_point_with_max_dist({1, 0.2f}, true, 0.0f).has_value());
}

namespace {

// A composite whose tree names a part id it does not have: lookups of that id call nothing.
struct SparseComposite {
    using PartId = std::uint32_t;
    using PartShape = Shape;

    Ball ball{1.0f};
    Qbvh<std::uint32_t> tree;

    SparseComposite() {
        std::vector<std::pair<std::uint32_t, Aabb>> leaves{{0, ball.compute_local_aabb()},
                                                           {7, Aabb{{-3, -3}, {3, 3}}}};
        tree.clear_and_rebuild_with_splitter(leaves, CenterDataSplitter{true}, 0.0f);
    }
    const Qbvh<std::uint32_t>& typed_qbvh() const { return tree; }
    template <class F>
    void map_typed_part_at(std::uint32_t id, F&& callback) const {
        if (id == 0) callback(static_cast<const Iso2*>(nullptr), static_cast<const Shape&>(ball), nullptr);
    }
    template <class F>
    void map_untyped_part_at(std::uint32_t id, F&& callback) const {
        map_typed_part_at(id, callback);
    }
};

}  // namespace

TEST(CompositeVisitors, PartIdsWithoutAPartAreSkipped) {
    static_assert(TypedSimdCompositeShape<SparseComposite>);
    const SparseComposite shape;
    auto hit = best_first_on_composite(shape, RayCompositeShapeToiBestFirstVisitor<SparseComposite>(
                                                  shape, {{-5, 0}, {1, 0}}, REAL_MAX, true));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, (std::pair<std::uint32_t, Real>{0, 4.0f}));
    auto proj = best_first_on_composite(shape, PointCompositeShapeProjBestFirstVisitor<SparseComposite>(shape, {2.5f, 0}, true));
    ASSERT_TRUE(proj.has_value());
    EXPECT_EQ(proj->second, 0u);
    EXPECT_EQ(proj->first.point, (Vec2{1, 0}));
    EXPECT_FALSE(composite_contains_point(shape, {2.5f, 0}));
    EXPECT_TRUE(composite_contains_point(shape, {0.5f, 0}));
}
