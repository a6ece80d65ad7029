// Runs the same scenes on libraries that export the twelve kv_ functions, each loaded by path,
// and prints per scene the median and the worst time per step, bodies, joints and the world's
// peak memory.
//
//   taskset -c 3 ./build/bench/kvbench                  ours (build/korvath2d/libkorvath2d.so)
//   taskset -c 3 ./build/bench/kvbench --lib PATH       any library with the twelve functions
//   taskset -c 3 ./build/bench/kvbench --peer PATH      ours and PATH in one run, ratio ours/peer
//   --scene NAME   one scene only          --steps N   measured steps of each scene
//   --check        a hash of every pose's bits after the run, to pin results
//
// Pin it to one core from outside with taskset; it does not pin itself. On a shared machine only
// the ratio of two libraries measured in one run holds: with --peer the two worlds of a scene live
// side by side and take turns in blocks of steps, so noise hits both alike.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/kv_library.hpp"
#include "bench/kv_run.hpp"
#include "bench/kv_scenes.hpp"

using namespace korvath2d::bench;

namespace {

constexpr std::uint32_t BLOCK = 10;    // steps one library takes before the other's turn
// A scene measured asleep is first stepped until this many steps in a row move no body.
constexpr std::uint32_t STILL = 60;
constexpr std::uint32_t SETTLE_LIMIT = 6000;

struct Options {
    std::string lib;
    std::optional<std::string> peer;
    std::optional<std::string> scene;
    std::optional<std::uint32_t> steps;
    bool check = false;
};

struct Outcome {
    double median_ms = 0.0;
    double worst_ms = 0.0;
    double peak_mib = 0.0;
    double moving = 0.0;
    std::uint64_t hash = 0;
    std::uint32_t settle_steps = 0;  // steps before the warm-up of a scene measured asleep
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: kvbench [--lib PATH] [--peer PATH] [--scene NAME] [--steps N] [--check]\n"
                 "pin it from outside: taskset -c N kvbench ...\nscenes:");
    for (const Scene& scene : all_scenes<KvRun>()) std::fprintf(out, " %s", scene.name);
    std::fprintf(out, "\n");
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    options.lib = default_library();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--check") {
            options.check = true;
        } else if (arg == "--lib" && has_value) {
            options.lib = argv[++i];
        } else if (arg == "--peer" && has_value) {
            options.peer = argv[++i];
        } else if (arg == "--scene" && has_value) {
            options.scene = argv[++i];
        } else if (arg == "--steps" && has_value) {
            char* end = nullptr;
            unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || n == 0 || n > 1000000 || argv[i][0] == '-') return std::nullopt;
            options.steps = static_cast<std::uint32_t>(n);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// FNV-1a over the bits of every pose value, in id order.
std::uint64_t pose_hash(const double* poses, std::uint32_t bodies) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < 3 * std::size_t{bodies}; ++i) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(poses[i]);
        for (int byte = 0; byte < 8; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// Builds the scene once per library, then steps the worlds in turns of BLOCK steps.
// A scene measured asleep is first settled, each world on its own.
std::vector<Outcome> run_scene(const Scene& scene, const std::vector<KvLibrary>& libs, std::uint32_t steps,
                               std::uint32_t& bodies, std::uint32_t& joints) {
    std::vector<std::unique_ptr<KvRun>> runs;
    std::vector<std::uint32_t> settled;
    for (const KvLibrary& lib : libs) {
        runs.push_back(std::make_unique<KvRun>(lib, GRAVITY_X, GRAVITY_Y, TIME_STEP));
        scene.build(*runs.back());
        if (scene.asleep) settled.push_back(runs.back()->settle(STILL, SETTLE_LIMIT));
    }
    std::uint32_t total = WARM_UP + steps;
    for (std::uint32_t start = 0; start < total; start += BLOCK) {
        std::uint32_t end = std::min(total, start + BLOCK);
        for (std::unique_ptr<KvRun>& run : runs) {
            for (std::uint32_t s = start; s < end; ++s) run->step(s >= WARM_UP);
        }
    }
    bodies = runs[0]->bodies();
    joints = runs[0]->joints();
    std::vector<Outcome> outcomes;
    for (const std::unique_ptr<KvRun>& run : runs) {
        const std::vector<double>& ms = run->step_ms();
        outcomes.push_back({median(ms), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()),
                            static_cast<double>(run->peak_bytes()) / (1024.0 * 1024.0), run->mean_moving(),
                            pose_hash(run->poses(), run->bodies())});
    }
    for (std::size_t i = 0; i < settled.size(); ++i) outcomes[i].settle_steps = settled[i];
    return outcomes;
}

void print_header(const std::vector<KvLibrary>& libs, bool check) {
    if (libs.size() == 1) {
        std::printf("library: %s\n", libs[0].path.c_str());
    } else {
        std::printf("ours: %s\npeer: %s\n", libs[0].path.c_str(), libs[1].path.c_str());
    }
    std::printf("dt 1/60, gravity (0, -9.81). ms/step: median and worst of the measured steps after %u warm-up steps",
                WARM_UP);
    if (libs.size() > 1) std::printf(", the two libraries taking turns every %u steps", BLOCK);
    std::printf(
        ".\npeak MiB: largest heap growth of the world (malloc's count, approximate). "
        "moving: bodies whose pose changed, mean per measured step.\n"
        "A scene measured asleep is first stepped until no body moved for %u steps in a row.\n",
        STILL);
    if (check) std::printf("pose hash: FNV-1a of the bits of every pose after the last step.\n");
    std::printf("\n");
    if (libs.size() == 1) {
        std::printf("%-14s %6s %6s %6s %9s %9s %9s %7s", "scene", "bodies", "joints", "steps", "ms/step", "worst ms",
                    "peak MiB", "moving");
        if (check) std::printf("  %-16s", "pose hash");
    } else {
        std::printf("%-14s %6s %6s %6s | %9s %9s %6s | %9s %9s | %9s %9s %6s | %7s %7s", "scene", "bodies", "joints",
                    "steps", "ms ours", "ms peer", "ratio", "worst our", "worst peer", "MiB ours", "MiB peer", "ratio",
                    "mv ours", "mv peer");
        if (check) std::printf("  %-16s  %-16s", "hash ours", "hash peer");
    }
    std::printf("\n");
}

// A dash where the peer's figure is zero: a sleeping scene, or a heap malloc does not see.
void print_ratio(double ours, double peer) {
    if (peer > 0.0) {
        std::printf("%6.2f", ours / peer);
    } else {
        std::printf("%6s", "-");
    }
}

void print_row(const Scene& scene, std::uint32_t bodies, std::uint32_t joints, std::uint32_t steps,
               const std::vector<Outcome>& out, bool check) {
    std::printf("%-14s %6u %6u %6u", scene.name, bodies, joints, steps);
    if (out.size() == 1) {
        std::printf(" %9.3f %9.3f %9.2f %7.0f", out[0].median_ms, out[0].worst_ms, out[0].peak_mib, out[0].moving);
        if (check) std::printf("  %016llx", static_cast<unsigned long long>(out[0].hash));
    } else {
        const Outcome& ours = out[0];
        const Outcome& peer = out[1];
        std::printf(" | %9.3f %9.3f ", ours.median_ms, peer.median_ms);
        print_ratio(ours.median_ms, peer.median_ms);
        std::printf(" | %9.3f %9.3f", ours.worst_ms, peer.worst_ms);
        std::printf(" | %9.2f %9.2f ", ours.peak_mib, peer.peak_mib);
        print_ratio(ours.peak_mib, peer.peak_mib);
        std::printf(" | %7.0f %7.0f", ours.moving, peer.moving);
        if (check) {
            std::printf("  %016llx  %016llx", static_cast<unsigned long long>(ours.hash),
                        static_cast<unsigned long long>(peer.hash));
        }
    }
    std::printf("\n");
    if (scene.asleep) {
        std::printf("%-14s settled (%u still steps) after", "", STILL);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::printf(" %u steps%s", out[i].settle_steps, out.size() == 1 ? "" : i == 0 ? " (ours)," : " (peer)");
            if (out[i].settle_steps >= SETTLE_LIMIT) std::printf(" [limit: still moving]");
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(stdout);
        return 0;
    }
    std::optional<Options> options = parse(argc, argv);
    if (!options) {
        usage(stderr);
        return 2;
    }
    std::vector<Scene> chosen;
    for (const Scene& scene : all_scenes<KvRun>()) {
        if (!options->scene || *options->scene == scene.name) chosen.push_back(scene);
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "kvbench: no scene %s\n", options->scene->c_str());
        usage(stderr);
        return 2;
    }

    std::vector<KvLibrary> libs{load_or_exit(options->lib, "kvbench")};
    if (options->peer) libs.push_back(load_or_exit(*options->peer, "kvbench"));

    print_header(libs, options->check);
    for (const Scene& scene : chosen) {
        std::uint32_t steps = options->steps.value_or(scene.steps);
        std::uint32_t bodies = 0, joints = 0;
        std::vector<Outcome> out = run_scene(scene, libs, steps, bodies, joints);
        print_row(scene, bodies, joints, steps, out, options->check);
    }
    return 0;
}
