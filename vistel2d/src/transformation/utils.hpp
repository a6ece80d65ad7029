#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vistel2d/src/math/iso2.hpp"

namespace vistel2d {

// Appends the nsubdivs − 1 inner points of the shorter arc around `center` from `start` to `end`,
// neither end included; the radius goes linearly from the start's distance to the end's.
// Appends nothing when an end lies on the centre. Fatal when nsubdivs is 0.
void push_arc(Vec2 center, Vec2 start, Vec2 end, std::uint32_t nsubdivs, std::vector<Vec2>& out);

// Moves every point by the pose, in place.
void transform(std::span<Vec2> points, const Iso2& pose);
// Moves every point by the pose.
std::vector<Vec2> transformed(std::vector<Vec2> points, const Iso2& pose);
// Multiplies every point component-wise by `scale`.
std::vector<Vec2> scaled(std::vector<Vec2> points, Vec2 scale);

}  // namespace vistel2d
