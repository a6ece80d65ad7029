#include "vistel2d/src/query/clip.hpp"

#include <cmath>
#include <utility>

#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

// A segment's extent along a direction, after its points were put in increasing order along it,
// with the location indices of the first and second point in the original order.
struct OrderedSpan {
    Real min;
    Real max;
    std::uint32_t first;
    std::uint32_t second;
};

OrderedSpan order_along(std::array<Vec2, 2>& seg, Vec2 dir) {
    const Real p0 = seg[0].dot(dir);
    const Real p1 = seg[1].dot(dir);
    if (p0 > p1) {
        std::swap(seg[0], seg[1]);
        return {p1, p0, 2u, 0u};
    }
    return {p0, p1, 0u, 2u};
}

// 1/length, or 0 for a span too short to be inverted (0, or so small that the inverse overflows):
// such a segment acts as its first point.
Real inverse_length(Real length) {
    const Real inv = 1.0f / length;
    return std::isfinite(inv) ? inv : 0.0f;
}

}  // namespace

void clip_halfspace_polygon(Vec2 center, Vec2 normal, std::span<const Vec2> polygon, std::vector<Vec2>& out) {
    out.clear();
    if (polygon.empty()) return;

    const std::size_t last = polygon.size() - 1;
    Vec2 prev = polygon[last];
    bool prev_in = (prev - center).dot(normal) <= 0.0f;
    if (prev_in) out.push_back(prev);

    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2 v = polygon[i];
        const bool v_in = (v - center).dot(normal) <= 0.0f;
        if (v_in != prev_in) {
            const Vec2 e = v - prev;
            const Real den = normal.dot(e);
            if (std::fabs(den) > EPSILON) {
                const Real t = (center - prev).dot(normal) / den;
                // A crossing at an end is that vertex, which is pushed on its own when inside.
                if (t > 0.0f && t < 1.0f) out.push_back(prev + e * t);
            }
        }
        // The last vertex was pushed first, as the start of the closing edge.
        if (v_in && i != last) out.push_back(v);
        prev = v;
        prev_in = v_in;
    }
}

std::optional<ClippedSegments> clip_segment_segment(const std::array<Vec2, 2>& seg1,
                                                    const std::array<Vec2, 2>& seg2) {
    const Vec2 a = seg1[0];
    const Vec2 b = seg1[1];
    const Vec2 u = b - a;
    const Real len2 = u.norm_squared();
    const Real g = (seg2[0] - a).dot(u);
    const Real h = (seg2[1] - a).dot(u);

    const bool c_is_far = g > h;
    const Vec2 far = c_is_far ? seg2[0] : seg2[1];
    const Vec2 near = c_is_far ? seg2[1] : seg2[0];
    const Real far_proj = c_is_far ? g : h;
    const Real near_proj = c_is_far ? h : g;
    const std::uint32_t far_feature = c_is_far ? 0u : 2u;
    const std::uint32_t near_feature = c_is_far ? 2u : 0u;

    if (near_proj > len2 || far_proj < 0.0f) return std::nullopt;

    // Segment 2 across segment 1 (both projections equal) at one of its ends has no parameter
    // along itself: any of its points lies on that end, so keep the near one instead of 0/0.
    const bool across = far_proj == near_proj;
    const Vec2 span = far - near;
    const Real inv_span = across ? 0.0f : 1.0f / (far_proj - near_proj);

    ClippedSegments r;
    if (near_proj > 0.0f) {
        r[0] = {a + u * (near_proj / len2), near, 1u, near_feature};
    } else {
        r[0] = {a, across ? near : near + span * ((0.0f - near_proj) * inv_span), 0u, 1u};
    }
    if (len2 > far_proj) {
        r[1] = {a + u * (far_proj / len2), far, 1u, far_feature};
    } else {
        r[1] = {b, across ? near : near + span * ((len2 - near_proj) * inv_span), 2u, 1u};
    }
    return r;
}

std::optional<ClippedSegments> clip_segment_segment_with_normal(std::array<Vec2, 2>& seg1, std::array<Vec2, 2>& seg2,
                                                                Vec2 normal) {
    const Vec2 tangent{-normal.y, normal.x};
    const auto [min1, max1, first1, second1] = order_along(seg1, tangent);
    const auto [min2, max2, first2, second2] = order_along(seg2, tangent);

    if (min2 > max1 || min1 > max2) return std::nullopt;

    const Real len1 = max1 - min1;
    const Real len2 = max2 - min2;
    const Real inv_len1 = inverse_length(len1);
    const Real inv_len2 = inverse_length(len2);
    const Vec2 e1 = seg1[1] - seg1[0];
    const Vec2 e2 = seg2[1] - seg2[0];

    ClippedSegments r;
    if (min2 > min1) {
        r[0] = {seg1[0] + e1 * ((min2 - min1) * inv_len1), seg2[0], 1u, first2};
    } else {
        r[0] = {seg1[0], seg2[0] + e2 * ((min1 - min2) * inv_len2), first1, 1u};
    }
    if (max1 > max2) {
        r[1] = {seg1[0] + e1 * ((max2 - min1) * inv_len1), seg2[1], 1u, second2};
    } else {
        // Segment 2 across the tangent (no span along it) has no parameter: its clipped part is
        // all of it, from its first point to its second, as when it stands inside segment 1.
        const Vec2 end2 = inv_len2 == 0.0f ? seg2[1] : seg2[0] + e2 * ((max1 - min2) * inv_len2);
        r[1] = {seg1[1], end2, second1, 1u};
    }
    return r;
}

}  // namespace vistel2d
