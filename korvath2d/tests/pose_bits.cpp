// Prints the bits of every pose of the mixed scene after a number of steps (600 by default), one
// hexadecimal double per line, so that two builds can be compared with diff.
//   kv_pose_bits [STEPS]

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "korvath2d/tests/kv_api.hpp"
#include "korvath2d/tests/mixed_scene.hpp"

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 600;
    const std::vector<double> poses = korvath2d::host::run_mixed_scene(korvath2d::host::kv(), steps);
    for (double v : poses) std::printf("%016" PRIx64 "\n", std::bit_cast<std::uint64_t>(v));
    return 0;
}
