#pragma once

#include <cstddef>
#include <optional>

#include "dravik2d/src/dynamics/step_context.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"

namespace dravik2d {

// Cuts one step into continuous-collision substeps. With more than one substep left, a substep
// ends at an even share of the remaining time when the first impact comes before that share, or
// at the impact plus an even share of what remains after it; with none, or with one substep
// left, it takes all the remaining time. A leftover no longer than `ccd_min_timestep` joins the
// substep that leaves it. A limit of 0 (continuous collision detection off) gives one substep.
class CcdSubsteps {
public:
    explicit CcdSubsteps(const StepParameters& settings)
        : remaining_(settings.timestep),
          left_(settings.ccd_substep_limit == 0 ? 1 : settings.ccd_substep_limit),
          limit_(settings.ccd_substep_limit),
          min_timestep_(settings.ccd_min_timestep) {}

    bool done() const { return left_ == 0; }
    Real remaining() const { return remaining_; }

    // The next substep. `first_impact`(remaining time) → optional time of impact is asked only
    // while more than one substep may remain.
    template <class FirstImpact>
    StepContext next(FirstImpact&& first_impact) {
        const std::size_t index = taken_++;
        if (limit_ == 0 || left_ == 1) {
            const Real dt = remaining_;
            remaining_ = 0.0f;
            left_ = 0;
            return StepContext::of(dt, index, true);
        }
        const std::optional<Real> toi = first_impact(remaining_);
        Real dt = remaining_;
        if (!toi) {
            left_ = 0;
        } else {
            const Real n = static_cast<Real>(left_);
            const Real share = remaining_ / n;
            dt = *toi < share ? share : *toi + (remaining_ - *toi) / n;
            --left_;
        }
        remaining_ -= dt;
        if (remaining_ <= min_timestep_) {
            dt += remaining_;
            left_ = 0;
        }
        return StepContext::of(dt, index, done());
    }

private:
    Real remaining_;
    std::size_t left_;
    std::size_t limit_;
    Real min_timestep_;
    // Substeps handed out so far.
    std::size_t taken_ = 0;
};

}  // namespace dravik2d
