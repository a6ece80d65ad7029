#include "vistel2d/src/query/contact_manifolds/contact_manifolds_capsule_capsule.hpp"

namespace vistel2d::capsule_manifold_detail {

namespace {

// The parameter of the point of [a, b] nearest p.
Real nearest_parameter(Vec2 a, Vec2 b, Vec2 p) {
    const Vec2 d = b - a;
    return std::clamp((p - a).dot(d) / d.norm_squared(), 0.0f, 1.0f);
}

}  // namespace

std::optional<CrossingAxis> crossing_axis(const Segment& segment1, const Segment& segment2) {
    std::optional<CrossingAxis> best;
    Real best_depth = REAL_MAX;
    // `own` gives the normal, `other` the end that moves along it; `first` tells whether `own` is
    // segment 1. Ties keep the earlier candidate: segment 1 first, its normal before the opposite.
    auto consider = [&](const Segment& own, const Segment& other, bool first) {
        const std::optional<Vec2> normal = own.normal();
        if (!normal) return;
        const Real line = normal->dot(own.a);
        const Real pa = normal->dot(other.a);
        const Real pb = normal->dot(other.b);
        for (const Real side : {1.0f, -1.0f}) {
            // How far `other` must move along side·normal to clear the line of `own`.
            const Real depth = side * line - min_ignoring_nan(side * pa, side * pb);
            if (!(depth < best_depth)) continue;
            best_depth = depth;
            const Real end = side * pa <= side * pb ? 0.0f : 1.0f;
            const Real on_own = nearest_parameter(own.a, own.b, end == 0.0f ? other.a : other.b);
            // Segment 2 moves along the normal, or segment 1 against it.
            best = first ? CrossingAxis{*normal * side, on_own, end} : CrossingAxis{*normal * -side, end, on_own};
        }
    };
    consider(segment1, segment2, true);
    consider(segment2, segment1, false);
    return best;
}

}  // namespace vistel2d::capsule_manifold_detail
