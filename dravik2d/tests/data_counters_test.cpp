/*
 * Checks the step counters in two ways. Their text form puts each timer and count under a fixed
 * label, in a fixed order. Reset clears values only while the enabled flag is set.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dravik2d/src/data/counters.hpp"

using namespace dravik2d;

namespace {

// Streams any value through its operator<< and returns the text, so the tests compare whole
// printed forms.
template <class T>
std::string text(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

TEST(Counters, TextFormListsEveryLabelInOrder) {
    Counters c;
    EXPECT_TRUE(c.enabled);
    c.collision_detection.contact_pair_count = 12;
    c.solver.contact_count = 3;
    c.solver.constraint_count = 4;
    c.stages.solver_time.time = 0.25;
    c.custom_time.time = 1.5;
    c.ccd.substep_count = 2;
    // Only the fields set above print nonzero, and each time prints in seconds with a trailing s.
    // The CCD substep count set above is not in this listing, because the CCD block prints
    // separately below.
    EXPECT_EQ(text(c),
              "Total timestep time: 0s\n"
              "Update time: 0s\n"
              "Collision detection time: 0s\n"
              "Island construction time: 0s\n"
              "Solver time: 0.25s\n"
              "CCD time: 0s\n"
              "Query pipeline time: 0s\n"
              "User changes time: 0s\n"
              "Number of contact pairs: 12\n"
              "Broad-phase time: 0s\n"
              "Narrow-phase time: 0s\n"
              "Number of contacts: 3\n"
              "Number of constraints: 4\n"
              "Velocity assembly time: 0s\n"
              "Velocity resolution time: 0s\n"
              "Velocity update time: 0s\n"
              "Velocity writeback time: 0s\n"
              "Custom timer: 1.5s\n");
    EXPECT_EQ(text(c.ccd),
              "Number of substeps: 2\n"
              "TOI computation time: 0s\n"
              "Constraints solver time: 0s\n"
              "Broad-phase time: 0s\n"
              "Narrow-phase time: 0s\n");
}

TEST(Counters, ResetZeroesOnlyWhenEnabled) {
    Counters c;
    c.step_time.time = 2.0;
    c.ccd.substep_count = 3;
    c.solver.velocity_update_time.time = 1.0;
    c.enabled = false;
    // With enabled false, reset leaves every field as it was, so the values set above survive.
    c.reset();
    EXPECT_EQ(c.ccd.substep_count, 3u);
    EXPECT_EQ(c.step_time.time, 2.0);

    c.enabled = true;
    c.reset();
    EXPECT_EQ(c.ccd.substep_count, 0u);
    EXPECT_EQ(c.step_time.time, 0.0);
    EXPECT_EQ(c.solver.velocity_update_time.time, 0.0);
    EXPECT_TRUE(c.enabled);
}
