/*
 * Defines the three relative motions a 2D joint acts on and a bit mask over them, with bit 1 <<
 * axis_index for each axis. The named masks give, for each joint kind, the locked axes and the
 * free ones. Each locked and free pair together covers all three bits. NAMED_FLAGS repeats the
 * same values as name and bits pairs for the FlagSet base.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vistel2d/src/utils/flags.hpp"

namespace dravik2d {

// The relative motions a joint acts on, in the frame of its first body.
enum class JointAxis : std::uint8_t {
    // Translation along the joint frame's x direction.
    LinX = 0,
    // Translation along its y direction.
    LinY = 1,
    // Rotation.
    AngX = 2,
};

// Relative motions per joint: translation x, translation y, rotation.
inline constexpr std::size_t SPATIAL_DIM = 3;

// The enum values 0, 1 and 2 also serve as indices into the SPATIAL_DIM-sized limits and motors
// arrays.
constexpr std::size_t axis_index(JointAxis axis) { return static_cast<std::size_t>(axis); }

// A set of joint axes; bit 1 << axis for each axis.
struct JointAxesMask : vistel2d::FlagSet<JointAxesMask, std::uint8_t> {
    static const JointAxesMask LIN_X;
    static const JointAxesMask LIN_Y;
    static const JointAxesMask ANG_X;
    static const JointAxesMask LOCKED_REVOLUTE_AXES;
    static const JointAxesMask LOCKED_PRISMATIC_AXES;
    static const JointAxesMask LOCKED_FIXED_AXES;
    static const JointAxesMask FREE_REVOLUTE_AXES;
    static const JointAxesMask FREE_PRISMATIC_AXES;
    static const JointAxesMask FREE_FIXED_AXES;
    static const JointAxesMask LIN_AXES;
    static const JointAxesMask ANG_AXES;

    // These must agree with the constants below. For example, LOCKED_PRISMATIC_AXES 6 is LIN_Y (2)
    // | ANG_X (4), which leaves LIN_X (1) free, and that is FREE_PRISMATIC_AXES.
    static constexpr std::array<vistel2d::NamedFlag<std::uint8_t>, 11> NAMED_FLAGS{{
        {"LIN_X", 1},
        {"LIN_Y", 2},
        {"ANG_X", 4},
        {"LOCKED_REVOLUTE_AXES", 3},
        {"LOCKED_PRISMATIC_AXES", 6},
        {"LOCKED_FIXED_AXES", 7},
        {"FREE_REVOLUTE_AXES", 4},
        {"FREE_PRISMATIC_AXES", 1},
        {"FREE_FIXED_AXES", 0},
        {"LIN_AXES", 3},
        {"ANG_AXES", 4},
    }};

    static constexpr JointAxesMask from_axis(JointAxis axis) {
        // For example, AngX (2) gives 1 << 2 = 4, matching ANG_X.
        return from_bits_retain(static_cast<std::uint8_t>(1u << axis_index(axis)));
    }
    // True when the axis's bit is set in this mask.
    constexpr bool contains_axis(JointAxis axis) const { return contains(from_axis(axis)); }
};

inline constexpr JointAxesMask JointAxesMask::LIN_X = JointAxesMask::from_bits_retain(1);
inline constexpr JointAxesMask JointAxesMask::LIN_Y = JointAxesMask::from_bits_retain(2);
inline constexpr JointAxesMask JointAxesMask::ANG_X = JointAxesMask::from_bits_retain(4);
// Revolute locks both translations, 1 | 2 = 3, and leaves rotation (4) free.
inline constexpr JointAxesMask JointAxesMask::LOCKED_REVOLUTE_AXES = JointAxesMask::from_bits_retain(3);
inline constexpr JointAxesMask JointAxesMask::LOCKED_PRISMATIC_AXES = JointAxesMask::from_bits_retain(6);
// Fixed locks all three bits, 7, so FREE_FIXED_AXES is 0.
inline constexpr JointAxesMask JointAxesMask::LOCKED_FIXED_AXES = JointAxesMask::from_bits_retain(7);
inline constexpr JointAxesMask JointAxesMask::FREE_REVOLUTE_AXES = JointAxesMask::from_bits_retain(4);
inline constexpr JointAxesMask JointAxesMask::FREE_PRISMATIC_AXES = JointAxesMask::from_bits_retain(1);
inline constexpr JointAxesMask JointAxesMask::FREE_FIXED_AXES = JointAxesMask::from_bits_retain(0);
inline constexpr JointAxesMask JointAxesMask::LIN_AXES = JointAxesMask::from_bits_retain(3);
inline constexpr JointAxesMask JointAxesMask::ANG_AXES = JointAxesMask::from_bits_retain(4);

}  // namespace dravik2d
