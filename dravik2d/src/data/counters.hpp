#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace dravik2d {

// Accumulated seconds of one stage: `ScopedTimer`s add to it, a reset zeroes it.
struct Timer {
    double time = 0.0;

    void reset() { time = 0.0; }
};

// Adds the seconds between its construction and its end to a timer, unless built disabled (the
// clock is then not read at all).
class ScopedTimer {
public:
    ScopedTimer(Timer& timer, bool enabled) : timer_(enabled ? &timer : nullptr) {
        if (timer_ != nullptr) start_ = std::chrono::steady_clock::now();
    }
    ~ScopedTimer() {
        if (timer_ != nullptr) {
            timer_->time += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        }
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    Timer* timer_;
    std::chrono::steady_clock::time_point start_{};
};

struct StagesCounters {
    Timer update_time;
    Timer collision_detection_time;
    Timer island_construction_time;
    Timer solver_time;
    Timer ccd_time;
    Timer query_pipeline_time;
    Timer user_changes_time;

    void reset();
};

struct CollisionDetectionCounters {
    std::uint64_t contact_pair_count = 0;
    Timer broad_phase_time;
    Timer narrow_phase_time;

    void reset();
};

struct SolverCounters {
    std::uint64_t contact_count = 0;
    std::uint64_t constraint_count = 0;
    Timer velocity_assembly_time;
    Timer velocity_resolution_time;
    Timer velocity_update_time;
    Timer velocity_writeback_time;

    void reset();
};

struct CCDCounters {
    std::uint64_t substep_count = 0;
    Timer toi_computation_time;
    Timer solver_time;
    Timer broad_phase_time;
    Timer narrow_phase_time;

    void reset();
};

// The step's performance counters.
struct Counters {
    bool enabled = true;
    Timer step_time;
    Timer custom_time;
    StagesCounters stages;
    CollisionDetectionCounters collision_detection;
    SolverCounters solver;
    CCDCounters ccd;

    // Zeroes every time and count when enabled; nothing otherwise.
    void reset();
};

// Text forms: one "label: value" line each; a timer prints its seconds followed by "s".
std::ostream& operator<<(std::ostream& os, const Timer& t);
std::ostream& operator<<(std::ostream& os, const StagesCounters& c);
std::ostream& operator<<(std::ostream& os, const CollisionDetectionCounters& c);
std::ostream& operator<<(std::ostream& os, const SolverCounters& c);
std::ostream& operator<<(std::ostream& os, const CCDCounters& c);
// Leaves out the CCD counters.
std::ostream& operator<<(std::ostream& os, const Counters& c);

}  // namespace dravik2d
