#pragma once

// One world of one loaded library. Every call into the library is metered for heap growth, and
// each step is timed.

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/kv_library.hpp"
#include "bench/kv_scenes.hpp"

namespace korvath2d::bench {

// Heap bytes in use as glibc counts them: allocated chunks of the main arena plus mmapped blocks.
// An approximation of a world's memory: it includes chunk headers and rounding, and sees only
// what goes through malloc (so nothing under a sanitizer, which replaces malloc).
inline std::int64_t heap_in_use() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

inline std::uint32_t moving_bodies(const double* before, const double* after, std::uint32_t bodies) {
    std::uint32_t moving = 0;
    for (std::size_t i = 0; i < bodies; ++i) {
        moving += std::memcmp(before + 3 * i, after + 3 * i, 3 * sizeof(double)) == 0 ? 0 : 1;
    }
    return moving;
}

class KvRun {
public:
    KvRun(const KvLibrary& lib, double gx, double gy, double dt) : lib_(lib) {
        world_ = metered([&] { return lib_.create(gx, gy, dt); });
        if (world_ == nullptr) refused("kv_create");
    }
    ~KvRun() { lib_.free(world_); }
    KvRun(const KvRun&) = delete;
    KvRun& operator=(const KvRun&) = delete;

    std::uint32_t body(std::uint32_t kind, double x, double y, double a, double b, double mass, double friction,
                       double restitution) {
        std::int32_t id = metered([&] { return lib_.body(world_, kind, x, y, a, b, mass, friction, restitution); });
        if (id < 0) refused("kv_body");
        ++bodies_;
        return static_cast<std::uint32_t>(id);
    }

    std::uint32_t pin(std::uint32_t a, std::uint32_t b, double ax, double ay, double bx, double by) {
        std::int32_t id = metered([&] { return lib_.pin(world_, a, b, ax, ay, bx, by); });
        if (id < 0) refused("kv_pin");
        ++joints_;
        return static_cast<std::uint32_t>(id);
    }

    void velocity(std::uint32_t body, double vx, double vy) {
        if (!metered([&] { return lib_.velocity(world_, body, vx, vy); })) refused("kv_velocity");
    }

    // One step. A measured step is timed and counts the bodies it moved; the heap is read and
    // the poses compared outside the timed span.
    void step(bool measured) {
        if (measured) before_.assign(poses(), poses() + 3 * std::size_t{bodies_});
        std::int64_t heap_before = heap_in_use();
        auto start = vistel2d::bench::Clock::now();
        lib_.step(world_);
        double ms = vistel2d::bench::ms_since(start);
        grow(heap_in_use() - heap_before);
        if (measured) {
            step_ms_.push_back(ms);
            moved_ += moving_bodies(before_.data(), poses(), bodies_);
        }
    }

    // Steps until `still` steps in a row moved no body, at most `limit` steps; the number of steps
    // taken. Not measured.
    std::uint32_t settle(std::uint32_t still, std::uint32_t limit) {
        std::uint32_t taken = 0;
        for (std::uint32_t quiet = 0; quiet < still && taken < limit; ++taken) {
            before_.assign(poses(), poses() + 3 * std::size_t{bodies_});
            step(false);
            quiet = moving_bodies(before_.data(), poses(), bodies_) == 0 ? quiet + 1 : 0;
        }
        return taken;
    }

    const double* poses() const { return lib_.poses(world_); }
    std::uint32_t bodies() const { return bodies_; }
    std::uint32_t joints() const { return joints_; }
    // Largest heap growth seen after any call, counting only what this library's calls did, so
    // two worlds in one process are told apart.
    std::int64_t peak_bytes() const { return peak_; }
    const std::vector<double>& step_ms() const { return step_ms_; }
    // Bodies whose pose bits changed, on average over the measured steps: sleeping and fixed bodies
    // do not move, so this tells whether the steps measured work.
    double mean_moving() const { return step_ms_.empty() ? 0.0 : static_cast<double>(moved_) / step_ms_.size(); }

private:
    template <class Call>
    std::invoke_result_t<Call&> metered(Call call) {
        std::int64_t before = heap_in_use();
        auto result = call();
        grow(heap_in_use() - before);
        return result;
    }

    void grow(std::int64_t delta) {
        balance_ += delta;
        peak_ = std::max(peak_, balance_);
    }

    [[noreturn]] void refused(const char* function) const {
        std::fprintf(stderr, "kvbench: %s refused a scene's call in %s\n", function, lib_.path.c_str());
        std::exit(1);
    }

    const KvLibrary& lib_;
    KvWorld* world_ = nullptr;
    std::uint32_t bodies_ = 0;
    std::uint32_t joints_ = 0;
    std::int64_t balance_ = 0;
    std::int64_t peak_ = 0;
    std::vector<double> step_ms_;
    std::vector<double> before_;
    std::uint64_t moved_ = 0;
};

// A scene as kvbench and kvsteps run it: on a loaded library's world.
using Scene = SceneOf<KvRun>;

}  // namespace korvath2d::bench
