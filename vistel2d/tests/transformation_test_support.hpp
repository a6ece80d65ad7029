#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"

// Independent references for the shape transformation tests, in doubles.
namespace vistel2d::testing {

using RefRing = std::vector<std::array<double, 2>>;

inline RefRing to_ref(const std::vector<Vec2>& ring) {
    RefRing out;
    for (Vec2 p : ring) out.push_back({p.x, p.y});
    return out;
}

// Shoelace area, positive for counter-clockwise rings.
inline double reference_area(const RefRing& ring) {
    double a = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& p = ring[i];
        const auto& q = ring[(i + 1) % ring.size()];
        a += p[0] * q[1] - q[0] * p[1];
    }
    return 0.5 * a;
}

inline double signed_area(const std::vector<Vec2>& ring) { return reference_area(to_ref(ring)); }

// Sutherland-Hodgman clipping of `subject` (any simple ring) by the counter-clockwise convex
// `clipper`. A concave subject may come out with doubled-back edges, which add no area.
inline RefRing clip_reference(const std::vector<Vec2>& subject, const std::vector<Vec2>& clipper) {
    RefRing out = to_ref(subject);
    for (std::size_t e = 0; e < clipper.size() && !out.empty(); ++e) {
        const double ax = clipper[e].x, ay = clipper[e].y;
        const double bx = clipper[(e + 1) % clipper.size()].x, by = clipper[(e + 1) % clipper.size()].y;
        const auto side = [&](const std::array<double, 2>& p) { return (bx - ax) * (p[1] - ay) - (by - ay) * (p[0] - ax); };
        RefRing in = std::move(out);
        out.clear();
        for (std::size_t i = 0; i < in.size(); ++i) {
            const auto& cur = in[i];
            const auto& prev = in[(i + in.size() - 1) % in.size()];
            const double sc = side(cur), sp = side(prev);
            if ((sc >= 0) != (sp >= 0)) {
                const double t = sp / (sp - sc);
                out.push_back({prev[0] + t * (cur[0] - prev[0]), prev[1] + t * (cur[1] - prev[1])});
            }
            if (sc >= 0) out.push_back(cur);
        }
    }
    return out;
}

// Distance from p to the closest point of the ring's boundary.
inline double distance_to_boundary(Vec2 p, const RefRing& ring) {
    double best = 1e30;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((p.x - a[0]) * dx + (p.y - a[1]) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - (a[0] + t * dx), p.y - (a[1] + t * dy)));
    }
    return best;
}

}  // namespace vistel2d::testing
