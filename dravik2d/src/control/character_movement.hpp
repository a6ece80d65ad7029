#pragma once

#include "dravik2d/src/data/handles.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/query/shape_cast.hpp"

namespace dravik2d {

using vistel2d::Iso2;
using vistel2d::ShapeCastHit;
using vistel2d::Vec2;

// What one move of the character came to.
struct CharacterMovement {
    // The translation the character will actually make.
    Vec2 translation{};
    // Whether it ends the move standing on something.
    bool grounded = false;
    // Whether it slid along a surface during the move.
    bool sliding_down_slope = false;

    constexpr bool operator==(const CharacterMovement&) const = default;
};

// An obstacle met by a cast of the character, classified against the up axis.
struct ObstacleHit {
    // The collider is shape 1 of the cast: normal 1 points from it toward the character.
    ShapeCastHit cast{};
    bool too_steep_to_climb = false;
    bool too_flat_to_slide = false;
};

// One obstacle met during a move, as reported to the caller and used to push dynamic bodies.
struct CharacterHit {
    // The collider met.
    ColliderHandle handle{};
    // The character's pose when it met the obstacle.
    Iso2 character_pose = Iso2::identity();
    // What was left of the move at that moment.
    Vec2 translation_remaining{};
    ShapeCastHit cast{};
};

}  // namespace dravik2d
