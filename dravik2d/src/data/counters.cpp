/*
 * Zeroes and prints the step's performance counters. Each group's reset assigns a default-built
 * copy of itself, so every field returns to its initializer. The text forms write one labelled
 * line per field, and timers go through the `Timer` form.
 */
#include "dravik2d/src/data/counters.hpp"

#include <charconv>

namespace dravik2d {

// Assigning `{}` zeroes counts and times alike, and a field added later with an initializer is
// reset with no change here.
void StagesCounters::reset() { *this = {}; }
void CollisionDetectionCounters::reset() { *this = {}; }
void SolverCounters::reset() { *this = {}; }
void CCDCounters::reset() { *this = {}; }

void Counters::reset() {
    // A disabled set keeps whatever it last held. The `enabled` flag itself is never touched by a
    // reset.
    if (!enabled) return;
    step_time.reset();
    custom_time.reset();
    stages.reset();
    collision_detection.reset();
    solver.reset();
    ccd.reset();
}

// Plain decimal with the fewest digits that read back to the same value.
std::ostream& operator<<(std::ostream& os, const Timer& t) {
    // The buffer fits the longest fixed form a double can take: the largest and smallest finite
    // values run past 300 characters.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, t.time, std::chars_format::fixed);
    // On a failed conversion the stream still gets a well-formed "?s" in place of the number.
    if (ec != std::errc{}) return os << "?s";
    return os.write(buf, end - buf) << "s";
}

std::ostream& operator<<(std::ostream& os, const StagesCounters& c) {
    return os << "Update time: " << c.update_time << "\n"
              << "Collision detection time: " << c.collision_detection_time << "\n"
              << "Island construction time: " << c.island_construction_time << "\n"
              << "Solver time: " << c.solver_time << "\n"
              << "CCD time: " << c.ccd_time << "\n"
              << "Query pipeline time: " << c.query_pipeline_time << "\n"
              << "User changes time: " << c.user_changes_time << "\n";
}

std::ostream& operator<<(std::ostream& os, const CollisionDetectionCounters& c) {
    return os << "Number of contact pairs: " << c.contact_pair_count << "\n"
              << "Broad-phase time: " << c.broad_phase_time << "\n"
              << "Narrow-phase time: " << c.narrow_phase_time << "\n";
}

std::ostream& operator<<(std::ostream& os, const SolverCounters& c) {
    return os << "Number of contacts: " << c.contact_count << "\n"
              << "Number of constraints: " << c.constraint_count << "\n"
              << "Velocity assembly time: " << c.velocity_assembly_time << "\n"
              << "Velocity resolution time: " << c.velocity_resolution_time << "\n"
              << "Velocity update time: " << c.velocity_update_time << "\n"
              << "Velocity writeback time: " << c.velocity_writeback_time << "\n";
}

std::ostream& operator<<(std::ostream& os, const CCDCounters& c) {
    return os << "Number of substeps: " << c.substep_count << "\n"
              << "TOI computation time: " << c.toi_computation_time << "\n"
              << "Constraints solver time: " << c.solver_time << "\n"
              << "Broad-phase time: " << c.broad_phase_time << "\n"
              << "Narrow-phase time: " << c.narrow_phase_time << "\n";
}

std::ostream& operator<<(std::ostream& os, const Counters& c) {
    // Group forms end every line with a newline, so they chain directly after the total time and
    // before the custom timer.
    return os << "Total timestep time: " << c.step_time << "\n"
              << c.stages << c.collision_detection << c.solver << "Custom timer: " << c.custom_time << "\n";
}

}  // namespace dravik2d
