#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"

#include <optional>

namespace dravik2d {

namespace {

constexpr std::size_t ANG = 2;

JointAxis lin_axis(std::size_t i) { return static_cast<JointAxis>(i); }

// Which rows a joint has. Every mask but the locked one is taken without the locked axes.
struct JointRowPlan {
    JointAxesMask locked;
    JointAxesMask limited;
    JointAxesMask motorized;
    JointAxesMask coupled;
    // The lowest coupled linear axis, whose motor and limit serve the coupled distance.
    std::optional<std::size_t> coupled_axis;

    explicit JointRowPlan(const GenericJoint& joint)
        : locked(joint.locked_axes),
          limited(joint.limit_axes - joint.locked_axes),
          motorized(joint.motor_axes - joint.locked_axes),
          coupled(joint.coupled_axes - joint.locked_axes) {
        if (coupled.contains(JointAxesMask::LIN_X)) {
            coupled_axis = 0;
        } else if (coupled.contains(JointAxesMask::LIN_Y)) {
            coupled_axis = 1;
        }
    }

    bool is_coupled(std::size_t i) const { return coupled.contains_axis(static_cast<JointAxis>(i)); }
    // A motor or limit row of its own: motorised or limited and not coupled.
    bool own_motor(std::size_t i) const { return motorized.contains_axis(static_cast<JointAxis>(i)) && !is_coupled(i); }
    bool own_limit(std::size_t i) const { return limited.contains_axis(static_cast<JointAxis>(i)) && !is_coupled(i); }
    bool lock(std::size_t i) const { return locked.contains_axis(static_cast<JointAxis>(i)); }
    bool coupled_motor() const { return coupled_axis && motorized.intersects(coupled & JointAxesMask::LIN_AXES); }
    bool coupled_limit() const { return coupled_axis && limited.contains_axis(lin_axis(*coupled_axis)); }
};

}  // namespace

void build_joint_rows(const JointTwoBodyConstraintHelper& helper, const GenericJoint& joint,
                      const JointRowParams& params, const JointFixedBody* fixed, JointRowList& out) {
    const JointRowPlan plan(joint);
    out.rows.clear();
    const auto limits_if_limited = [&](std::size_t i) {
        return plan.limited.contains_axis(static_cast<JointAxis>(i)) ? &joint.limits[i] : nullptr;
    };
    const auto motor = [&](std::size_t i) { return joint.motors[i].motor_params(params.dt); };

    if (plan.own_motor(ANG)) out.rows.push_back(helper.motor_angular(params, motor(ANG), fixed));
    for (std::size_t i = 0; i < 2; ++i) {
        if (plan.own_motor(i))
            out.rows.push_back(helper.motor_linear(params, i, motor(i), limits_if_limited(i), fixed));
    }
    if (plan.coupled_motor()) {
        const std::size_t i = *plan.coupled_axis;
        out.rows.push_back(helper.motor_linear_coupled(params, plan.coupled, motor(i), limits_if_limited(i), i, fixed));
    }
    out.motor_rows = out.rows.size();

    if (plan.lock(ANG)) out.rows.push_back(helper.lock_angular(params, fixed));
    for (std::size_t i = 0; i < 2; ++i) {
        if (plan.lock(i)) out.rows.push_back(helper.lock_linear(params, i, fixed));
    }
    if (plan.own_limit(ANG)) out.rows.push_back(helper.limit_angular(params, joint.limits[ANG], fixed));
    for (std::size_t i = 0; i < 2; ++i) {
        if (plan.own_limit(i)) out.rows.push_back(helper.limit_linear(params, i, joint.limits[i], fixed));
    }
    if (plan.coupled_limit()) {
        const std::size_t i = *plan.coupled_axis;
        out.rows.push_back(helper.limit_linear_coupled(params, plan.coupled, joint.limits[i], i, fixed));
    }
}

std::size_t joint_row_count(const GenericJoint& joint) {
    const JointRowPlan plan(joint);
    std::size_t n = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        n += plan.own_motor(i) ? 1 : 0;
        n += plan.lock(i) ? 1 : 0;
        n += plan.own_limit(i) ? 1 : 0;
    }
    n += plan.coupled_motor() ? 1 : 0;
    n += plan.coupled_limit() ? 1 : 0;
    return n;
}

}  // namespace dravik2d
