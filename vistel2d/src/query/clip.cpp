#include "vistel2d/src/query/clip.hpp"

namespace vistel2d {

namespace {

Vec2 axis_vector(int side) {
    int axis = side < 0 ? -side : side;
    Real sign = side < 0 ? -1.0f : 1.0f;
    return axis == 1 ? Vec2{sign, 0.0f} : Vec2{0.0f, sign};
}

}  // namespace

std::optional<ClippedLine> clip_aabb_line(const Aabb& box, Vec2 o, Vec2 d) {
    Real tmin = -REAL_MAX;
    Real tmax = REAL_MAX;
    int near_side = 0;
    int far_side = 0;
    bool near_unbound = false;
    bool far_unbound = false;

    if (d.x == 0.0f) {
        if (o.x < box.mins.x || o.x > box.maxs.x) return std::nullopt;
    } else {
        Real inv = 1.0f / d.x;
        Real t1 = (box.mins.x - o.x) * inv;
        Real t2 = (box.maxs.x - o.x) * inv;
        bool forward = t1 <= t2;
        Real lo = forward ? t1 : t2;
        Real hi = forward ? t2 : t1;
        if (lo > -REAL_MAX) {
            tmin = lo;
            near_side = forward ? 1 : -1;
        } else {
            near_unbound = true;
        }
        if (hi < REAL_MAX) {
            if (hi < 0.0f) return std::nullopt;
            tmax = hi;
            far_side = forward ? -1 : 1;
        } else {
            far_unbound = true;
        }
        if (tmin > tmax) return std::nullopt;
    }

    if (d.y == 0.0f) {
        if (o.y < box.mins.y || o.y > box.maxs.y) return std::nullopt;
    } else {
        Real inv = 1.0f / d.y;
        Real t1 = (box.mins.y - o.y) * inv;
        Real t2 = (box.maxs.y - o.y) * inv;
        bool forward = t1 <= t2;
        Real lo = forward ? t1 : t2;
        Real hi = forward ? t2 : t1;
        if (hi < tmax) {
            tmax = hi;
            far_side = forward ? -2 : 2;
            far_unbound = false;
        } else if (hi == tmax) {
            far_unbound = true;
        }
        if (tmax < 0.0f) return std::nullopt;
        if (lo > tmin) {
            tmin = lo;
            near_side = forward ? 2 : -2;
            near_unbound = false;
        } else if (lo == tmin) {
            near_unbound = true;
        }
        if (tmin > tmax) return std::nullopt;
    }

    Vec2 back = Vec2::zeros();
    if (near_unbound || far_unbound) {
        Real n = d.norm();
        back = -d / n;
    }
    ClippedLine r;
    r.entry = {tmin, near_unbound ? back : (near_side == 0 ? Vec2::zeros() : -axis_vector(near_side)), near_side};
    r.exit = {tmax, far_unbound ? back : (far_side == 0 ? Vec2::zeros() : axis_vector(far_side)), far_side};
    return r;
}

}  // namespace vistel2d
