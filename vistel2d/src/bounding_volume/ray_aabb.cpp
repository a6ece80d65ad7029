#include "vistel2d/src/bounding_volume/ray_aabb.hpp"

namespace vistel2d {

std::optional<ClippedLineEnd> ray_aabb(const Aabb& box, const Ray& ray, Real max_time_of_impact, bool solid) {
    auto clip = clip_aabb_line(box, ray.origin, ray.dir);
    if (!clip) return std::nullopt;
    const ClippedLineEnd& entry = clip->entry;
    const ClippedLineEnd& exit = clip->exit;
    if (entry.t < 0.0f) {
        // The origin is inside (or the whole box is behind it along a zero direction).
        if (solid) return ClippedLineEnd{0.0f, Vec2::zeros(), exit.side};
        if (!(max_time_of_impact >= exit.t)) return std::nullopt;
        return exit;
    }
    if (!(max_time_of_impact >= entry.t)) return std::nullopt;
    return entry;
}

}  // namespace vistel2d
