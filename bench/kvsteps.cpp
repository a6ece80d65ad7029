// Time and page faults of each step of one kvbench scene, to find and follow a scene's worst steps.
// Each repeat builds the scene afresh in every library given and steps it; per step it prints the
// median time over the repeats and the minor page faults (first touches of fresh pages) the step
// took in the first repeat.
//
//   taskset -c 3 ./build/bench/kvsteps --scene smash [--peer PATH] [--lib PATH] [--steps N]
//                                       [--repeat R] [--from S] [--to S]
//
// Steps are numbered from 1 and include kvbench's 10 warm-up steps; the median and the worst
// line below the table are over the steps after the warm-up, as kvbench counts them.

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/kv_library.hpp"
#include "bench/kv_run.hpp"
#include "bench/kv_scenes.hpp"

using namespace korvath2d::bench;

namespace {

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Series {
    std::vector<std::vector<double>> ms;  // [step][repeat]
    std::vector<long> faults;             // [step], first repeat
};

// Steps one fresh world of the scene, recording each step's time and page faults.
void run_once(const KvLibrary& lib, const Scene& scene, std::uint32_t total, Series& out, bool first) {
    KvRun run(lib, GRAVITY_X, GRAVITY_Y, TIME_STEP);
    scene.build(run);
    for (std::uint32_t s = 0; s < total; ++s) {
        long faults = minor_faults();
        run.step(true);
        if (first) out.faults[s] = minor_faults() - faults;
        out.ms[s].push_back(run.step_ms().back());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string lib_path = default_library();
    std::string peer_path;
    std::string scene_name = "smash";
    std::uint32_t steps = 0, repeat = 5, from = 1, to = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        const char* value = argv[i + 1];
        if (arg == "--lib") {
            lib_path = value;
        } else if (arg == "--peer") {
            peer_path = value;
        } else if (arg == "--scene") {
            scene_name = value;
        } else if (arg == "--steps") {
            steps = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (arg == "--repeat") {
            repeat = std::max(1u, static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)));
        } else if (arg == "--from") {
            from = std::max(1u, static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)));
        } else if (arg == "--to") {
            to = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
        } else {
            std::fprintf(stderr, "kvsteps: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    const Scene* scene = nullptr;
    for (const Scene& s : all_scenes<KvRun>()) {
        if (scene_name == s.name && !s.asleep) scene = &s;
    }
    if (scene == nullptr) {
        std::fprintf(stderr, "kvsteps: no awake scene %s\n", scene_name.c_str());
        return 2;
    }
    std::vector<KvLibrary> libs;
    for (const std::string& path : {lib_path, peer_path}) {
        if (!path.empty()) libs.push_back(load_or_exit(path, "kvsteps"));
    }
    const std::uint32_t total = WARM_UP + (steps != 0 ? steps : scene->steps);
    to = to == 0 ? total : std::min(to, total);

    std::vector<Series> series(libs.size());
    for (Series& s : series) {
        s.ms.resize(total);
        s.faults.resize(total);
    }
    for (std::uint32_t r = 0; r < repeat; ++r) {
        for (std::size_t l = 0; l < libs.size(); ++l) run_once(libs[l], *scene, total, series[l], r == 0);
    }

    std::printf("%s, median ms of %u runs; faults: minor page faults in the first run\n", scene->name, repeat);
    std::printf("%5s", "step");
    for (std::size_t l = 0; l < libs.size(); ++l) std::printf(" | %8s %7s", l == 0 ? "ms" : "ms peer", "faults");
    std::printf("\n");
    for (std::uint32_t s = from; s <= to; ++s) {
        std::printf("%5u", s);
        for (const Series& one : series) std::printf(" | %8.3f %7ld", median(one.ms[s - 1]), one.faults[s - 1]);
        std::printf("\n");
    }
    for (std::size_t l = 0; l < libs.size(); ++l) {
        std::vector<double> medians;
        for (std::uint32_t s = WARM_UP; s < total; ++s) medians.push_back(median(series[l].ms[s]));
        auto worst = std::max_element(medians.begin(), medians.end());
        std::printf("%s: median step %.3f ms, worst %.3f ms at step %zu\n", l == 0 ? "ours" : "peer",
                    median(medians), *worst, WARM_UP + 1 + static_cast<std::size_t>(worst - medians.begin()));
    }
    return 0;
}
