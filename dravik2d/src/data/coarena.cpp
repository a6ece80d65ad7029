/*
 * Builds the assertion-style message for a pair request that names one slot twice, then ends the
 * process with it.
 */
#include "dravik2d/src/data/coarena.hpp"

#include <cstdio>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

void fatal_same_slot_twice(std::uint32_t slot1, std::uint32_t slot2) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "assertion `left != right` failed: Cannot index the same object twice.\n  left: %u\n right: %u",
                  slot1, slot2);
    vistel2d::fatal(buf);
}

}  // namespace dravik2d
