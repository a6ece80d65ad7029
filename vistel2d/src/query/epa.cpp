#include "vistel2d/src/query/epa.hpp"

#include <algorithm>

namespace vistel2d {

namespace {

Vec2 edge_normal(Vec2 a, Vec2 b, const GjkTolerances& tol, bool& removed) {
    const Vec2 e = b - a;
    const Real sq = e.norm_squared();
    removed = sq <= tol.squared(EPSILON_SQUARED);  // a degenerate edge: kept but never expanded
    if (removed) return Vec2::zeros();
    const Real n = std::sqrt(sq);
    return Vec2{e.y, -e.x} / n;
}

}  // namespace

std::pair<EPA::Face, bool> EPA::Face::new_(const Points& points, std::array<std::uint32_t, 2> ends,
                                          const GjkTolerances& tol) {
    Face f;
    f.ends = ends;
    const Vec2 a = points[ends[0]].point;
    const Vec2 b = points[ends[1]].point;
    f.normal = edge_normal(a, b, tol, f.removed);

    const Vec2 ab = b - a;
    const Real sqnab = ab.norm_squared();
    const Real dot = ab.dot(-a);
    // The dot product is a squared length: so is its tolerance.
    const Real dot_tol = tol.squared(GJK_EPS_TOL);
    bool inside = false;
    if (sqnab != 0.0f && dot >= -dot_tol && dot <= sqnab + dot_tol) {
        const Real t = dot / sqnab;
        f.origin_proj = a + ab * t;
        f.weights = {1.0f - t, t};
        inside = true;
    }
    return {f, inside};
}

EPA::Face EPA::Face::new_with_proj(const Points& points, Vec2 proj, std::array<Real, 2> weights,
                                   std::array<std::uint32_t, 2> ends, const GjkTolerances& tol) {
    Face f;
    f.ends = ends;
    f.origin_proj = proj;
    f.weights = weights;
    f.normal = edge_normal(points[ends[0]].point, points[ends[1]].point, tol, f.removed);
    return f;
}

std::pair<Vec2, Vec2> EPA::Face::closest_points(const Points& points) const {
    const CSOPoint& a = points[ends[0]];
    const CSOPoint& b = points[ends[1]];
    return {a.support1 * weights[0] + b.support1 * weights[1], a.support2 * weights[0] + b.support2 * weights[1]};
}

void EPA::reset() {
    points_.clear();
    faces_.clear();
    queue_.clear();
    segment_seed_ = false;
    converged_ = false;
}

bool EPA::seed(const VoronoiSimplex& simplex) {
    segment_seed_ = simplex.dim == 1;
    if (simplex.dim == 1) {
        // Both orientations of the segment; the keys are the signed distances themselves. The
        // weights locate the origin on the segment: when the segment already lies on the
        // boundary, its face is the answer and must give the touching point, not an end.
        const Vec2 a = points_[0].point;
        const Vec2 ab = points_[1].point - a;
        const Real sqnab = ab.norm_squared();
        const Real t = sqnab > 0.0f ? std::clamp(ab.dot(-a) / sqnab, 0.0f, 1.0f) : 0.0f;
        faces_.push_back(Face::new_with_proj(points_, Vec2::zeros(), {1.0f - t, t}, {0, 1}, tol_));
        faces_.push_back(Face::new_with_proj(points_, Vec2::zeros(), {t, 1.0f - t}, {1, 0}, tol_));
        const Real d0 = faces_[0].normal.dot(points_[0].point);
        const Real d1 = faces_[1].normal.dot(points_[1].point);
        if (d0 > tol_.eps() && d0 > rounding()) return false;
        if (d1 > tol_.eps() && d1 > rounding()) return false;
        queue_.push({0, d0});
        queue_.push({1, d1});
    } else {
        const Vec2 ab = points_[1].point - points_[0].point;
        const Vec2 ac = points_[2].point - points_[0].point;
        if (ab.perp(ac) < 0.0f) std::swap(points_[1], points_[2]);  // make it counter-clockwise

        std::array<bool, 3> inside{};
        for (std::uint32_t i = 0; i < 3; ++i) {
            auto [face, in] = Face::new_(points_, {i, (i + 1) % 3}, tol_);
            faces_.push_back(face);
            inside[i] = in;
        }
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (!inside[i]) continue;
            const Real d = faces_[i].normal.dot(points_[i].point);
            if (d < -tol_.eps() && -d > rounding()) return false;
            queue_.push({i, -d});
        }
    }
    if (queue_.empty()) fatal("internal error: entered unreachable code: the polytope has no face to expand");
    return true;
}

EPA::Step EPA::expand(const FaceId& id, const Face& f, const CSOPoint& c, std::size_t& best, Real& max_dist,
                      EpaClosestPoints& out) {
    points_.push_back(c);
    const auto k = static_cast<std::uint32_t>(points_.size() - 1);

    const Real candidate = f.normal.dot(c.point);
    if (candidate < max_dist) {
        max_dist = candidate;
        best = id.face_index;
    }

    const Real curr_dist = -id.neg_distance;
    const Real gap = tol_.length(EPA_CONVERGENCE_GAP);
    if (max_dist - curr_dist < gap) {
        // The face with the least support distance is the answer when it lies on its own support
        // line within the stop. It may instead have been expanded long before, a chord well
        // inside the obstacle whose support line only tied, its witnesses short of the
        // penetration: then the answer is a face that does lie on its own support line, this
        // one (as where a box's side meets a capsule's cap) or, around a curve, one grown from
        // it. A projection lifts the chord to its support line instead, in `answer`. On large
        // shapes a face on its support line misses it by the rounding of coordinates.
        auto on_support_line = [&](Real below) { return below < gap || below <= rounding(); };
        const Face& b = faces_[best];
        const bool best_short = best != id.face_index && !(segment_seed_ && best < 2) &&
                                !on_support_line(max_dist - b.normal.dot(b.origin_proj));
        converged_ = true;
        if (!best_short) {
            out = answer(best, max_dist);
            return Step::Done;
        }
        if (on_support_line(candidate - curr_dist)) {
            out = answer(id.face_index, REAL_MAX);
            return Step::Done;
        }
        if (projecting_) {
            out = answer(best, max_dist);
            return Step::Done;
        }
        converged_ = false;
    }

    // The support point is one of the face's own ends: the face lies on the support line and
    // expanding it adds nothing. On shapes so large that rounding exceeds the gap, this is where
    // the run stops instead of repeating the same point up to the cap.
    if (c.point == points_[f.ends[0]].point || c.point == points_[f.ends[1]].point) {
        converged_ = true;
        out = answer(best, max_dist);
        return Step::Done;
    }
    const std::array<std::array<std::uint32_t, 2>, 2> new_ends{{{f.ends[0], k}, {k, f.ends[1]}}};
    for (const auto& ends : new_ends) {
        auto [face, inside] = Face::new_(points_, ends, tol_);
        if (inside) {
            const Real dist = face.normal.dot(face.origin_proj);
            if (dist < curr_dist) {
                // A new face nearer than the one expanded shows numerical trouble: take it.
                auto [p1, p2] = face.closest_points(points_);
                out = {p1, p2, face.normal};
                return Step::Done;
            }
            if (!face.removed) {
                if (dist < -tol_.eps() && -dist > rounding()) return Step::Fail;
                queue_.push({static_cast<std::uint32_t>(faces_.size()), -dist});
            }
        }
        faces_.push_back(face);
    }
    return Step::Continue;
}

Real EPA::rounding() const { return rounding_of(std::span<const CSOPoint>(points_.begin(), points_.end())); }

EpaClosestPoints EPA::answer(std::size_t face_index, Real support_dist) const {
    const Face& f = faces_[face_index];
    auto [p1, p2] = f.closest_points(points_);
    if (support_dist == REAL_MAX) return {p1, p2, f.normal};
    // A seed side runs through the origin, not along the boundary: its witnesses are lifted to
    // the support line it found, so that they stand as far apart as the penetration (0 when the
    // seed already lay on the boundary).
    if (segment_seed_ && face_index < 2) {
        p1 += f.normal * support_dist;
    } else if (projecting_ && support_dist - f.normal.dot(f.origin_proj) >= tol_.length(EPA_CONVERGENCE_GAP)) {
        // So is, for a point inside a shape, a chord that falls short of its support line by the
        // stop or more (around a rounded corner centred on the point every face ties in
        // support, and the first one kept may be a wide chord): the nearest boundary point lies
        // on that line.
        p1 += f.normal * (support_dist - f.normal.dot(f.origin_proj));
    } else if (const Real below = support_dist - f.normal.dot(f.origin_proj);
               !polytopes_ && !projecting_ && below > GJK_ROUNDING * max_ignoring_nan(p1.max_abs_component(), p2.max_abs_component()) &&
               below > rounding()) [[unlikely]] {
        // A chord that converged within the stop still falls short of its support line, where
        // the shapes' overlap along its normal is measured: the depth is that overlap.
        p1 += f.normal * below;
    }
    return {p1, p2, f.normal};
}

}  // namespace vistel2d
