#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <cstdint>
#include <utility>

#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/utils/binary_heap.hpp"
#include "vistel2d/src/utils/scratch_vec.hpp"

// Penetration depth and normal of two overlapping support maps: the simplex that GJK leaves
// around the origin grows into a polygon inside the obstacle until its edge nearest the origin
// lies on the obstacle's boundary. Points and normals are in frame 1.

namespace vistel2d {

// Expansions of one run, and steps of each normal refinement.
inline constexpr int EPA_MAX_ITERATIONS = 100;

// Witness points on shape 1 and shape 2 and the unit normal of shape 1, all in frame 1.
struct EpaClosestPoints {
    Vec2 point1{};
    Vec2 point2{};
    Vec2 normal{};
};

class EPA {
public:
    // A run adds at most one point per expansion and two faces per expansion, so the lists hold
    // a whole run in place and a query allocates nothing.
    using Points = ScratchVec<CSOPoint, 4 + EPA_MAX_ITERATIONS + 24>;

    // One edge of the polytope (counter-clockwise ends).
    struct Face {
        std::array<std::uint32_t, 2> ends{};
        Vec2 normal{};       // outward unit normal, zero for a degenerate edge
        Vec2 origin_proj{};  // the origin's projection on the edge, zero when it falls outside
        std::array<Real, 2> weights{};
        bool removed = false;

        // The face and whether the origin projects inside it (within the tolerance).
        static std::pair<Face, bool> new_(const Points& points, std::array<std::uint32_t, 2> ends,
                                          const GjkTolerances& tol = {});
        static Face new_with_proj(const Points& points, Vec2 proj, std::array<Real, 2> weights,
                                  std::array<std::uint32_t, 2> ends, const GjkTolerances& tol = {});
        std::pair<Vec2, Vec2> closest_points(const Points& points) const;
    };

    // Queue key: the negated distance from the origin to the face's line (larger = nearer).
    struct FaceId {
        std::uint32_t face_index = 0;
        Real neg_distance = 0.0f;

        bool operator>(const FaceId& o) const { return neg_distance > o.neg_distance; }
    };
    using Faces = ScratchVec<Face, 4 + 2 * EPA_MAX_ITERATIONS + 52>;

    // Empties the lists, keeping their storage.
    void reset();

    // The penetration of two overlapping shapes from the simplex GJK left when it found the
    // origin enclosed (read, not changed). None when no polytope around the origin is found.
    template <class G1, class G2>
    std::optional<EpaClosestPoints> closest_points(const Iso2& pos12, const G1& g1, const G2& g2,
                                                   const VoronoiSimplex& simplex);

    // The boundary point of g (its frame) nearest the point m⁻¹·0 inside it, from the simplex
    // `gjk::project_origin` left.
    template <class G>
    std::optional<Vec2> project_origin(const Iso2& m, const G& g, const VoronoiSimplex& simplex) {
        auto r = closest_points(m.inverse(), g, ConstantOrigin{}, simplex);
        if (!r) return std::nullopt;
        return r->point1;
    }

    // The answer for shapes that touch within the tolerances where `closest_points` finds no
    // polytope around the origin (GJK's simplex lies a hair off it): the simplex's own
    // witnesses, as far apart as it lies from the origin, and the normal refined at them as at
    // a single touching point. Its sign is not tied to the pair: only shapes of a kind without a
    // known core (`core_contact`) take it.
    template <class G1, class G2>
    static EpaClosestPoints touching(const Iso2& pos12, const G1& g1, const G2& g2, const VoronoiSimplex& simplex);

    const Points& points() const { return points_; }
    const Faces& faces() const { return faces_; }
    // Whether the last run converged on the obstacle's boundary rather than ending on a stop rule:
    // the cap, a new face nearer than the one expanded, or a single touching point (whose normal
    // is refined from a fixed start).
    bool converged() const { return converged_; }

private:
    enum class Step { Continue, Done, Fail };

    // The normal of two shapes touching at the one obstacle point c.
    template <class G1, class G2>
    static Vec2 touching_normal(const Iso2& pos12, const G1& g1, const G2& g2, const CSOPoint& c,
                                const GjkTolerances& tol);

    // Seeds the polytope from a segment or a triangle; false when it cannot enclose the origin.
    bool seed(const VoronoiSimplex& simplex);
    // Expands face `id` (a copy `f`) with the new support point `c`.
    Step expand(const FaceId& id, const Face& f, const CSOPoint& c, std::size_t& best, Real& max_dist,
                EpaClosestPoints& out);
    // The witnesses of face `face_index`, whose support distance along its normal is
    // `support_dist` (`REAL_MAX` while it was never expanded).
    EpaClosestPoints answer(std::size_t face_index, Real support_dist) const;
    // How far from the origin rounding alone may put a distance computed from the points: a
    // seed or a new face that misses the origin by no more still holds it.
    Real rounding() const;

    Points points_;
    Faces faces_;
    // Nearest face first. Its pops sink the last entry, which settles ties between equally near
    // faces in the order the answers depend on.
    BinaryHeap<FaceId, ScratchVec<FaceId, 4 + 2 * EPA_MAX_ITERATIONS + 52>> queue_;
    GjkTolerances tol_;
    // Faces 0 and 1 are the two sides of a segment seed through the origin.
    bool segment_seed_ = false;
    // Shape 2 is a single point: the run projects it on shape 1.
    bool projecting_ = false;
    // Both shapes are polytopes: a converged face lies on its support line.
    bool polytopes_ = false;
    bool converged_ = false;
};

template <class G1, class G2>
Vec2 EPA::touching_normal(const Iso2& pos12, const G1& g1, const G2& g2, const CSOPoint& c,
                          const GjkTolerances& tol) {
    // Only a normal is sought, refined on each shape in turn. A step turns the normal square to
    // the offset of a farther support point, until the touching point is extreme along it.
    const Real short_offset = tol.squared(EPA_REFINEMENT_SQ);
    auto extreme_along = [&](Vec2 offset, Vec2 dir) {
        return offset.norm_squared() <= short_offset || dir.dot(offset.normalize()) < EPA_CONVERGENCE_GAP;
    };
    auto refine = [&](Vec2 n, Real sign, auto&& offset_along) {
        for (int k = 0; k < EPA_MAX_ITERATIONS; ++k) {
            const Vec2 v = offset_along(n);
            if (extreme_along(v, n * sign)) break;
            const Vec2 vn = v.normalize();
            n = {-vn.y, vn.x};
        }
        return n;
    };
    const Vec2 p = c.support1;
    const Vec2 q = c.support2;
    Vec2 n = refine(Vec2{0.0f, 1.0f}, 1.0f, [&](Vec2 d) { return g1.local_support_point(d) - p; });
    n = refine(n, -1.0f, [&](Vec2 d) { return support_point_of(g2, pos12, -d) - q; });
    // The second refinement can turn the normal off the first shape's range of normals at the
    // point (two corners touching). The obstacle's own refinement keeps both.
    if (!extreme_along(g1.local_support_point(n) - p, n)) {
        const Vec2 c0 = c.point;
        n = refine(n, 1.0f, [&](Vec2 d) { return CSOPoint::from_shapes(pos12, g1, g2, d).point - c0; });
    }
    return n;
}

template <class G1, class G2>
EpaClosestPoints EPA::touching(const Iso2& pos12, const G1& g1, const G2& g2, const VoronoiSimplex& simplex) {
    // A triangle keeps the weights of the segment it grew from.
    auto [p1, p2] = gjk::result(simplex, simplex.dim == 2);
    return {p1, p2, touching_normal(pos12, g1, g2, CSOPoint::new_(p1, p2), GjkTolerances::for_shapes(g1, g2))};
}

template <class G1, class G2>
std::optional<EpaClosestPoints> EPA::closest_points(const Iso2& pos12, const G1& g1, const G2& g2,
                                                    const VoronoiSimplex& simplex) {
    reset();
    tol_ = GjkTolerances::for_shapes(g1, g2);
    projecting_ = std::is_same_v<G2, ConstantOrigin>;
    polytopes_ = gjk_detail::is_polytope_v<G1> && gjk_detail::is_polytope_v<G2>;
    for (std::size_t i = 0; i <= simplex.dim; ++i) points_.push_back(simplex.points[i]);

    if (simplex.dim == 0) {
        // The shapes meet at this one point, so it is the witness on each of them.
        const CSOPoint& c = points_[0];
        return EpaClosestPoints{c.support1, c.support2, touching_normal(pos12, g1, g2, c, tol_)};
    }

    if (!seed(simplex)) return std::nullopt;

    std::size_t best = queue_.top().face_index;
    Real max_dist = REAL_MAX;
    int niter = 0;
    while (const std::optional<FaceId> popped = queue_.pop_sinking_last()) {
        const FaceId id = *popped;
        const Face f = faces_[id.face_index];
        if (f.removed) continue;
        const CSOPoint c = CSOPoint::from_shapes(pos12, g1, g2, f.normal);
        EpaClosestPoints out;
        switch (expand(id, f, c, best, max_dist, out)) {
            case Step::Done: return out;
            case Step::Fail: return std::nullopt;
            case Step::Continue: break;
        }
        if (niter == EPA_MAX_ITERATIONS) break;
        ++niter;
    }
    return answer(best, max_dist);
}

}  // namespace vistel2d
