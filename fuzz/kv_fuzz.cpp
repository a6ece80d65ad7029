// Fuzz target: the twelve kv_ functions. An input decodes into a sequence of calls with live,
// removed and made-up ids and numbers that are moderate or extreme (zeros, subnormals, the edges
// of float range, huge finite doubles, infinities, NaN, any bit pattern).
//
// Two worlds run side by side: one gets every call, its twin only the calls the first accepted.
// A refused call changes nothing, so the two must hold the same pose bits after every step. Each
// answer must also be the one the interface promises for the arguments and the ids' state (a
// removed id is refused, a live one accepted), the world validator must find each world's parts
// in agreement, a removed body's pose must keep its last value, and while every accepted number
// was moderate every pose must be finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "dravik2d/src/pipeline/kept_caches.hpp"
#include "fuzz/fuzz_input.hpp"
#include "korvath2d/include/korvath2d.h"
#include "korvath2d/src/lib/world.hpp"

namespace korvath_fuzz {
namespace {

// Runs one fuzz input through the kv_ interface against two worlds. `run` creates both, then
// decodes up to MAX_CALLS calls. Each call draws its ids and numbers from `in_`, works out the
// promised answer from the driver's own record of bodies and joints, and hands accepted calls to
// the twin through `expect`. `bodies_`, `joints_` and `removed_poses_` change only after an
// accepted call, because later validity checks and the pose comparisons in `step` read them.
// `absurd_` latches once any accepted number leaves the moderate ranges, and from then on the
// finite-pose check is off.
constexpr std::size_t MAX_CALLS = 600;
constexpr std::uint32_t MAX_BODIES = 80;
// The same value sits in `extreme`'s table, so drawing exactly 0x1p-150 is refused by `positive`,
// while the next entry, 0x1p-149, is accepted.
constexpr double TINY = 0x1p-150;

// The checks the interface makes on its numbers: finite once narrowed to float; positive means
// above 2^-150 in 64 bits.
bool finite(double v) { return std::isfinite(static_cast<float>(v)); }
bool positive(double v) { return v > TINY; }

// Fixed becomes Kinematic when given a velocity and Dynamic when released. Removed never changes
// back. Only a Fixed body may be released.
enum class BodyState : std::uint8_t { Fixed, Kinematic, Dynamic, Removed };

// `a` and `b` are body ids. `live` turns false on a detach or on removal of either body, and from
// then on a detach of this joint is promised to be refused.
struct Joint {
    std::uint32_t a, b;
    bool live;
};

class Driver {
public:
    explicit Driver(std::span<const std::uint8_t> bytes) : in_(bytes) {}

    // `run` has always set both handles by this point. Case 11 of `run` calls kv_free on null
    // instead, which leaves both worlds alive.
    ~Driver() {
        kv_free(all_);
        kv_free(accepted_);
    }

    void run() {
        create();
        // Reads past the end give 0, so a call begun near the end decodes its remaining fields as
        // zeros instead of stopping halfway.
        for (std::size_t call = 0; call < MAX_CALLS && !in_.exhausted(); ++call) {
            // Of the 16 selector values, 0–2 add a body (3/16), 3–4 add a pin, and 12–15 step 1 to
            // 6 times (4/16). For example, byte 45 gives 45 % 16 = 13, which steps.
            switch (in_.below(16)) {
                case 0:
                case 1:
                case 2: body(); break;
                case 3:
                case 4: pin(); break;
                case 5: detach(); break;
                case 6: impulse(); break;
                case 7: velocity(); break;
                case 8: remove(); break;
                case 9: damping(); break;
                case 10: release(); break;
                case 11: kv_free(nullptr); break;
                default: step(1 + static_cast<int>(in_.below(6)));
            }
            // Runs after every call, including refused ones. The AfterStep checkpoint is used only
            // inside `step`.
            validate(dravik2d::WorldCheckPoint::AnyTime);
        }
        // A final step makes sure the last calls' effects are compared and validated even when the
        // input never chose a step.
        step(1);
    }

private:
    // ---- numbers ----------------------------------------------------------------------------

    // Moderate mostly, extreme now and then.
    template <class Moderate>
    double number(Moderate moderate) {
        // `one_in(20)` holds when the byte mod 20 is 0. That is 13 of the 256 byte values (0, 20,
        // …, 240), so about one number in 20 is extreme.
        if (!in_.one_in(20)) return moderate();
        return in_.extreme();
    }
    double size() {
        return number([&] { return in_.one_in(4) ? in_.log_uniform(1e-3, 1e4) : in_.log_uniform(0.05, 3.0); });
    }
    double mass() {
        // A mass of 0 a quarter of the time gives a Fixed body. Otherwise 3/16 of draws are wide
        // (1e-3 to 1e4) and 9/16 narrow (0.1 to 10).
        return number([&] { return in_.one_in(4) ? 0.0 : in_.one_in(4) ? in_.log_uniform(1e-3, 1e4) : in_.log_uniform(0.1, 10.0); });
    }
    double coordinate() {
        return number([&] { return in_.one_in(8) ? in_.uniform(-1e4, 1e4) : in_.uniform(-30.0, 30.0); });
    }
    double speed() {
        // A zero a sixth of the time. Otherwise the magnitude is 1e-3 to 1e4, divided by 1e3 half
        // the time, so moderate speeds span 1e-6 to 1e4.
        return number([&] { return in_.one_in(6) ? 0.0 : in_.signed_log_uniform(1e-3, 1e4) / (in_.flag() ? 1.0 : 1e3); });
    }
    double coefficient() { return number([&] { return in_.one_in(8) ? in_.log_uniform(1e-3, 1e4) : in_.uniform(0.0, 1.0); }); }

    // Whether accepted numbers keep the finite-pose promise: sizes and masses 0 or within
    // 1e-3 .. 1e4, speeds, impulses, coefficients and coordinates at most 1e4 in size.
    static bool moderate_size(double v) { return v == 0.0 || (std::fabs(v) >= 1e-3 && std::fabs(v) <= 1e4); }
    // Coordinates and coefficients count as moderate up to 1e4 in size, with no lower bound,
    // unlike sizes and masses.
    static bool moderate_magnitude(double v) { return std::fabs(v) <= 1e4; }
    // `absurd_` never resets, so the trace line prints only for the first call whose numbers are
    // not moderate.
    void note(bool moderate) {
        if (!moderate && !absurd_) FUZZ_TRACE("  (the numbers of the last call are not moderate)");
        absurd_ = absurd_ || !moderate;
    }

    // ---- ids --------------------------------------------------------------------------------

    std::uint32_t body_id() {
        // Kinds 0–13 pick an issued id, live or removed, when there is one. Kind 14 picks one of
        // the next three unissued ids. Otherwise the id is any 32-bit value, usually far out of
        // range.
        const std::size_t kind = in_.below(16);
        if (kind < 14 && !bodies_.empty()) return static_cast<std::uint32_t>(in_.below(bodies_.size()));
        if (kind == 14) return static_cast<std::uint32_t>(bodies_.size() + in_.below(3));
        return in_.u32();
    }
    std::uint32_t joint_id() {
        // Seven draws in eight pick an issued joint id. The rest pick, half the time, the next
        // unissued id, and otherwise any 32-bit value.
        if (!in_.one_in(8) && !joints_.empty()) return static_cast<std::uint32_t>(in_.below(joints_.size()));
        return in_.one_in(2) ? static_cast<std::uint32_t>(joints_.size()) : in_.u32();
    }
    // Ids beyond those issued are never live, so a made-up id must be refused.
    bool live(std::uint32_t id) const { return id < bodies_.size() && bodies_[id] != BodyState::Removed; }

    // ---- calls ------------------------------------------------------------------------------

    void create() {
        double gx = 0.0, gy = -9.81, dt = 1.0 / 60.0;
        // Only one world in four gets drawn gravity and time step; the rest use the defaults.
        if (in_.one_in(4)) {
            gx = number([&] { return in_.uniform(-20.0, 20.0); });
            gy = number([&] { return in_.uniform(-20.0, 20.0); });
            dt = number([&] { return in_.log_uniform(1e-3, 0.1); });
        }
        const bool valid = finite(gx) && finite(gy) && finite(dt) && positive(dt);
        KvWorld* probe = kv_create(gx, gy, dt);
        FUZZ_TRACE("kv_create(%a, %a, %a) = %p", gx, gy, dt, static_cast<void*>(probe));
        // After checking the answer, a refused create falls back to the defaults, so both worlds
        // always exist.
        if ((probe != nullptr) != valid) fail("kv_create", valid ? "refused valid arguments" : "accepted invalid arguments");
        if (probe == nullptr) {
            gx = 0.0, gy = -9.81, dt = 1.0 / 60.0;
            probe = kv_create(gx, gy, dt);
        }
        all_ = probe;
        // The twin gets the same arguments as the accepted world.
        accepted_ = kv_create(gx, gy, dt);
        // The moderate time step range is 1e-3 to 0.1, the same range `log_uniform` draws from.
        note(std::fabs(gx) <= 1e4 && std::fabs(gy) <= 1e4 && dt >= 1e-3 && dt <= 0.1);
    }

    // Compares an answer with the promised one; an accepted call goes to the twin as well, which
    // must answer the same.
    template <class Call>
    void expect(const char* name, bool promised, bool answered, Call&& call) {
        // The twin is called only on acceptance. Its boolean answer must hold; for kv_body and
        // kv_pin that means handing out the same id.
        if (answered != promised) fail(name, promised ? "refused a valid call" : "accepted an invalid call");
        if (answered && !call(accepted_)) fail(name, "the twin world answered otherwise");
    }

    void body() {
        if (bodies_.size() >= MAX_BODIES) return;
        // One body in 32 gets an arbitrary kind, which must be refused unless it is 0 or 1.
        const std::uint32_t kind = in_.one_in(32) ? in_.u32() : static_cast<std::uint32_t>(in_.below(2));
        const double x = coordinate(), y = coordinate(), a = size(), b = size(), m = mass(), f = coefficient();
        // `r` must lie in [0, 1]. The uniform draw always does; an extreme draw may not.
        const double r = in_.one_in(8) ? in_.extreme() : in_.uniform(0.0, 1.0);
        const bool valid = finite(x) && finite(y) && finite(a) && finite(b) && finite(m) && finite(f) && finite(r) &&
                           positive(a) && positive(b) && m >= 0.0 && f >= 0.0 && kind <= 1 && r >= 0.0 && r <= 1.0;
        const std::int32_t id = kv_body(all_, kind, x, y, a, b, m, f, r);
        FUZZ_TRACE("kv_body(w, %u, %a, %a, %a, %a, %a, %a, %a) = %d", kind, x, y, a, b, m, f, r, id);
        expect("kv_body", valid, id >= 0,
               [&](KvWorld* w) { return kv_body(w, kind, x, y, a, b, m, f, r) == id; });
        if (id < 0) return;
        // Ids must be dense and in creation order. That lets `bodies_` be indexed by id and a
        // body's pose be read at 3 × id.
        if (static_cast<std::size_t>(id) != bodies_.size()) fail("kv_body", "ids are not handed out in order");
        bodies_.push_back(m == 0.0 ? BodyState::Fixed : BodyState::Dynamic);
        // Keeps three doubles per issued body, the layout `step` reads from kv_poses.
        removed_poses_.resize(3 * bodies_.size());
        // When kind is 1, `b`'s value does not affect moderation.
        note(moderate_magnitude(x) && moderate_magnitude(y) && moderate_size(a) && (kind == 1 || moderate_size(b)) &&
             moderate_size(m) && moderate_magnitude(f));
    }

    void pin() {
        // One pin in 16 joins a body to itself, which must be refused.
        const std::uint32_t a = body_id(), b = in_.one_in(16) ? a : body_id();
        const double ax = coordinate(), ay = coordinate(), bx = coordinate(), by = coordinate();
        const bool valid = live(a) && live(b) && a != b && finite(ax) && finite(ay) && finite(bx) && finite(by);
        const std::int32_t id = kv_pin(all_, a, b, ax, ay, bx, by);
        FUZZ_TRACE("kv_pin(w, %u, %u, %a, %a, %a, %a) = %d", a, b, ax, ay, bx, by, id);
        expect("kv_pin", valid, id >= 0, [&](KvWorld* w) { return kv_pin(w, a, b, ax, ay, bx, by) == id; });
        if (id < 0) return;
        if (static_cast<std::size_t>(id) != joints_.size()) fail("kv_pin", "ids are not handed out in order");
        joints_.push_back({a, b, true});
        note(moderate_magnitude(ax) && moderate_magnitude(ay) && moderate_magnitude(bx) && moderate_magnitude(by));
    }

    void detach() {
        const std::uint32_t j = joint_id();
        const bool valid = j < joints_.size() && joints_[j].live;
        FUZZ_TRACE("kv_detach(w, %u)", j);
        expect("kv_detach", valid, kv_detach(all_, j), [&](KvWorld* w) { return kv_detach(w, j); });
        // Only an accepted detach marks the joint dead. A detach of a dead joint is promised to be
        // refused, and the check above enforces that.
        if (valid) joints_[j].live = false;
    }

    void impulse() {
        const std::uint32_t id = body_id();
        const double ix = speed(), iy = speed(), px = coordinate(), py = coordinate();
        const bool valid = live(id) && finite(ix) && finite(iy) && finite(px) && finite(py);
        FUZZ_TRACE("kv_impulse(w, %u, %a, %a, %a, %a)", id, ix, iy, px, py);
        expect("kv_impulse", valid, kv_impulse(all_, id, ix, iy, px, py),
               [&](KvWorld* w) { return kv_impulse(w, id, ix, iy, px, py); });
        if (valid) note(moderate_magnitude(ix) && moderate_magnitude(iy) && moderate_magnitude(px) && moderate_magnitude(py));
    }

    void velocity() {
        const std::uint32_t id = body_id();
        const double vx = speed(), vy = speed();
        const bool valid = live(id) && finite(vx) && finite(vy);
        FUZZ_TRACE("kv_velocity(w, %u, %a, %a)", id, vx, vy);
        expect("kv_velocity", valid, kv_velocity(all_, id, vx, vy), [&](KvWorld* w) { return kv_velocity(w, id, vx, vy); });
        if (!valid) return;
        // A velocity on a Fixed body makes it Kinematic, so a later release of it must be refused.
        if (bodies_[id] == BodyState::Fixed) bodies_[id] = BodyState::Kinematic;
        note(moderate_magnitude(vx) && moderate_magnitude(vy));
    }

    void remove() {
        const std::uint32_t id = body_id();
        const bool valid = live(id);
        FUZZ_TRACE("kv_remove(w, %u)", id);
        expect("kv_remove", valid, kv_remove(all_, id), [&](KvWorld* w) { return kv_remove(w, id); });
        if (!valid) return;
        bodies_[id] = BodyState::Removed;
        for (Joint& j : joints_) j.live = j.live && j.a != id && j.b != id;
        // Copied from the first world right after removal, so `step` can check that these bits
        // never change.
        std::memcpy(&removed_poses_[3 * id], kv_poses(all_) + 3 * id, 3 * sizeof(double));
    }

    void damping() {
        const std::uint32_t id = body_id();
        const double d = coefficient();
        const bool valid = live(id) && finite(d) && d >= 0.0;
        FUZZ_TRACE("kv_damping(w, %u, %a)", id, d);
        expect("kv_damping", valid, kv_damping(all_, id, d), [&](KvWorld* w) { return kv_damping(w, id, d); });
        if (valid) note(moderate_magnitude(d));
    }

    void release() {
        const std::uint32_t id = body_id();
        // Three releases in four draw a moderate mass from 0.1 to 10. The rest use `mass()`, which
        // may give 0 or an extreme value, both refused or flagged.
        const double m = in_.one_in(4) ? mass() : in_.log_uniform(0.1, 10.0);
        // Only a Fixed body, one made with mass 0 and never given a velocity, may be released, and
        // only with a positive finite mass.
        const bool valid = live(id) && finite(m) && positive(m) && bodies_[id] == BodyState::Fixed;
        FUZZ_TRACE("kv_release(w, %u, %a)", id, m);
        expect("kv_release", valid, kv_release(all_, id, m), [&](KvWorld* w) { return kv_release(w, id, m); });
        if (!valid) return;
        bodies_[id] = BodyState::Dynamic;
        note(moderate_size(m));
    }

    // ---- stepping and checks ----------------------------------------------------------------

    void step(int count) {
        for (int i = 0; i < count; ++i) {
            FUZZ_TRACE("kv_step(w)%s", absurd_ ? " (absurd input so far)" : "");
            kv_step(all_);
            kv_step(accepted_);
            validate(dravik2d::WorldCheckPoint::AfterStep);
            // Removed bodies stay in the compared range, because their slots remain in kv_poses.
            const std::size_t n = 3 * bodies_.size();
            if (n == 0) continue;
            const double* poses = kv_poses(all_);
            // The comparison is bitwise. NaNs with equal bits match, while 0.0 and -0.0 differ.
            if (std::memcmp(poses, kv_poses(accepted_), n * sizeof(double)) != 0) {
                fail("a refused call changed the world", "its poses differ from the twin's, which never got it");
            }
            for (std::uint32_t id = 0; id < bodies_.size(); ++id) {
                if (bodies_[id] == BodyState::Removed) {
                    if (std::memcmp(poses + 3 * id, &removed_poses_[3 * id], 3 * sizeof(double)) != 0) {
                        fail("a removed body's pose changed");
                    }
                } else if (!absurd_ && !(std::isfinite(poses[3 * id]) && std::isfinite(poses[3 * id + 1]) &&
                                         std::isfinite(poses[3 * id + 2]))) {
                    fail("a non-finite pose from moderate input");
                }
            }
        }
    }

    void validate(dravik2d::WorldCheckPoint when) {
        for (KvWorld* kv : {all_, accepted_}) {
            // Each handle is read as a korvath2d::World so its parts can be passed to the
            // validator.
            const korvath2d::World& w = *reinterpret_cast<const korvath2d::World*>(kv);
            const auto finding = dravik2d::validate_world(
                {&w.islands, w.bodies, w.colliders, w.impulse_joints, w.multibody_joints, w.narrow_phase}, w.pipeline,
                when);
            // The first finding in either world ends the run.
            if (finding) fail("world validator", finding->c_str());
        }
    }

    FuzzInput in_;
    KvWorld* all_ = nullptr;
    KvWorld* accepted_ = nullptr;
    std::vector<BodyState> bodies_;
    std::vector<Joint> joints_;
    // Each removed body's pose at its removal.
    std::vector<double> removed_poses_;
    bool absurd_ = false;
};

}  // namespace
}  // namespace korvath_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One Driver per input. Its destructor frees both worlds before the return.
    korvath_fuzz::Driver({data, size}).run();
    return 0;
}
