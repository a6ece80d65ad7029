#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "dravik2d/src/dynamics/step_parameters.hpp"

using namespace dravik2d;

TEST(StepParameters, BuiltInValues) {
    StepParameters p;
    p.timestep = 1.0f / 30.0f;  // a world's own step changes nothing else
    EXPECT_EQ(p.solver_iterations, 4u);
    EXPECT_EQ(p.extra_friction_iterations, 0u);
    EXPECT_EQ(p.inner_pgs_iterations, 1u);
    EXPECT_EQ(p.stabilization_iterations, 2u);
    EXPECT_EQ(p.min_island_bodies, 128u);
    EXPECT_EQ(p.ccd_substep_limit, 1u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.ccd_min_timestep), 0x392EC33Fu);
    EXPECT_EQ(p.ccd_min_timestep, 0.00016666668f);
    // One unit in the last place above the float nearest to 1/6000.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<Real>(1.0 / 6000.0)) + 1, 0x392EC33Fu);
    EXPECT_EQ(p.contact_damping, 5.0f);
    EXPECT_EQ(p.contact_frequency, 30.0f);
    EXPECT_EQ(p.joint_frequency, 1.0e6f);
    EXPECT_EQ(p.joint_damping, 1.0f);
    EXPECT_EQ(p.warmstart_factor, 1.0f);
    EXPECT_EQ(p.length_scale, 1.0f);
    EXPECT_EQ(p.allowed_error, 0.001f);
    EXPECT_EQ(p.max_correction_speed, 10.0f);
    EXPECT_EQ(p.prediction_margin, 0.002f);

    // Six counts of pointer width, then eleven reals.
    static_assert(offsetof(StepParameters, timestep) == 6 * sizeof(std::size_t));
    static_assert(offsetof(StepParameters, prediction_margin) == 6 * sizeof(std::size_t) + 10 * sizeof(Real));
}
