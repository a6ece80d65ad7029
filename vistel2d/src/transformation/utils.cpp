/*
 * Helpers that build and move point lists: push_arc samples points between two ends around a
 * centre, and the other functions apply a pose or a per-axis scale to every point.
 */
#include "vistel2d/src/transformation/utils.hpp"

#include <cmath>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/trig.hpp"

namespace vistel2d {

void push_arc(Vec2 center, Vec2 start, Vec2 end, std::uint32_t nsubdivs, std::vector<Vec2>& out) {
    if (nsubdivs == 0) fatal("assertion failed: nsubdivs > 0");

    const Vec2 s = start - center;
    const Vec2 e = end - center;
    // Written as a negated test so that NaN lengths also return early.
    if (!(s.norm_squared() > 0.0f) || !(e.norm_squared() > 0.0f)) return;

    const Real ls = s.norm();
    const Real le = e.norm();
    const Vec2 us = s / ls;
    const Vec2 ue = e / le;

    // atan2 keeps the angle in (−π, π]: the shorter arc.
    const Real angle = real_atan2(us.perp(ue), us.dot(ue));
    // Example: nsubdivs = 4 over a quarter turn from radius 1 to radius 2 steps by 22.5° and 0.25,
    // pushing radii 1.25, 1.5 and 1.75; nsubdivs = 1 pushes nothing.
    const Rot2 step = Rot2::from_angle(angle * (1.0f / static_cast<Real>(nsubdivs)));
    const Real length_step = (le - ls) / static_cast<Real>(nsubdivs);

    Vec2 dir = us;
    Real length = ls;
    for (std::uint32_t i = 1; i < nsubdivs; ++i) {
        dir = step * dir;
        length += length_step;
        out.push_back(center + dir * length);
    }
}

void transform(std::span<Vec2> points, const Iso2& pose) {
    for (Vec2& p : points) p = pose.transform_point(p);
}

// Works on its by-value vector in place and returns it.
std::vector<Vec2> transformed(std::vector<Vec2> points, const Iso2& pose) {
    transform(points, pose);
    return points;
}

std::vector<Vec2> scaled(std::vector<Vec2> points, Vec2 scale) {
    for (Vec2& p : points) p = p.component_mul(scale);
    return points;
}

}  // namespace vistel2d
