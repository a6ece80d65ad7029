// Fuzz target: the dynamics layer's C++ interface. An input decodes into inserts, removals and
// edits (type, enabled, parent, sleep and the rest) of bodies, colliders of every shape, impulse
// joints and multibody joints of every kind, with live, removed and made-up handles, and steps.
// After every operation the world validator must find the world's parts in agreement; after every
// step also: the step left what a step leaves, removed handles name nothing, and, while every
// number given was moderate, every live pose is finite.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dravik2d/src/dynamics/joint/fixed_joint.hpp"
#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"
#include "dravik2d/src/dynamics/joint/spring_joint.hpp"
#include "dravik2d/src/geometry/collider_builder.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"
#include "fuzz/fuzz_input.hpp"

namespace korvath_fuzz {
namespace {

using namespace dravik2d;
using vistel2d::Iso2;
using vistel2d::Real;
using vistel2d::Rot2;
using vistel2d::SharedShape;
using vistel2d::Vec2;

// The world_fuzz_halfspaces driver: a collider given to a dynamic or kinematic body is a half-space
// one time in three (the plain driver makes one collider in twenty a half-space, on any body). Its
// inputs decode to other calls, so its findings replay with it.
#ifdef KORVATH_FUZZ_MOVING_HALFSPACES
constexpr bool MOVING_HALFSPACES = true;
#else
constexpr bool MOVING_HALFSPACES = false;
#endif

// Bounds of a world: small enough that an input runs in well under a second.
constexpr std::size_t MAX_BODIES = 60;
constexpr std::size_t MAX_COLLIDERS = 120;
// The operation loop stops at this count or as soon as the input runs out, whichever comes first,
// so a short input gives a short run.
constexpr std::size_t MAX_OPERATIONS = 400;
// A step operation runs between one and this many steps: `below(MAX_STEPS_AT_ONCE)` gives 0..7,
// and one is added to that.
constexpr int MAX_STEPS_AT_ONCE = 8;

// Handles handed out, live and removed, to pick from.
template <class Handle>
struct Handles {
    // Live handles stand for objects the driver believes exist. The multibody list may keep a
    // handle after its joint is dropped as part of a removed body, because that case is not
    // mirrored here.
    std::vector<Handle> live;
    std::vector<Handle> removed;

    // This removes the first match from `live` if there is one, and always appends to `removed`. A
    // handle that was never live, or that is forgotten twice, still lands in `removed`; this can
    // happen for multibody joints, whose removal forgets whatever handle was picked.
    void forget(Handle h) {
        const auto at = std::find(live.begin(), live.end(), h);
        if (at != live.end()) live.erase(at);
        removed.push_back(h);
    }
};

class Driver {
public:
    // The driver owns its decoder over the caller's bytes. The span must outlive `run`, which
    // holds for the fuzzer entry below.
    explicit Driver(std::span<const std::uint8_t> bytes) : in_(bytes) {}

    void run() {
        // The timestep is drawn once, before any operation. One input in four gets a value between
        // 1/240 and 1/20; the rest get 1/60. Every later step and every speed judgement uses it.
        world_.params.timestep = Real(in_.one_in(4) ? in_.uniform(1.0 / 240.0, 1.0 / 20.0) : 1.0 / 60.0);
        for (std::size_t op = 0; op < MAX_OPERATIONS && !in_.exhausted(); ++op) {
            operate();
            // The world is validated after every operation, step operations included. Those have
            // already run the stricter after-step checks inside `step`.
            check(WorldCheckPoint::AnyTime, "after an edit");
        }
        // A final step ensures every input ends with the after-step checks, even one whose
        // operations never decoded a step.
        step(1);
    }

private:
    // ---- numbers ----------------------------------------------------------------------------

    // A moderate value from `moderate`, or now and then an absurd finite one, which lifts the
    // finite-pose promise for the rest of the input.
    template <class Moderate>
    Real value(Moderate moderate) {
        // One draw in 48 tries an extreme value. If that value does not survive conversion to
        // `Real` as a finite number, it is dropped and the moderate lambda is read instead. As a
        // result, `absurd_` is set only when an absurd number is actually handed out.
        if (in_.one_in(48)) {
            const double v = in_.extreme();
            if (std::isfinite(Real(v))) {
                FUZZ_TRACE("  absurd value %g", v);
                absurd_ = true;
                return Real(v);
            }
        }
        return Real(moderate());
    }
    // Sizes and masses: 1e-3 .. 1e4, mostly around 1.
    Real size() {
        // One draw in four is spread log-uniformly over 1e-3..1e4; the other three lie between
        // 0.05 and 5.
        return value([&] { return in_.one_in(4) ? in_.log_uniform(1e-3, 1e4) : in_.log_uniform(0.05, 5.0); });
    }
    // Speeds, forces and stiffnesses: 0 or ±(1e-3 .. 1e4).
    Real speed() {
        // One in six is exactly zero. Otherwise the magnitude is log-uniform with a random sign,
        // and half the time it is divided by 1e3, so non-zero magnitudes reach down to 1e-6.
        return value([&] { return in_.one_in(6) ? 0.0 : in_.signed_log_uniform(1e-3, 1e4) / (in_.flag() ? 1.0 : 1e3); });
    }
    // Angular speeds: a turn of more than about π per step is no moderate motion (the joints'
    // frames alias), so beyond 100 rad/s they count as absurd.
    Real angular_speed() {
        const Real w = speed();
        // This limit applies to moderate draws too. A plain `speed()` of 500 still marks the input
        // absurd when used as an angular speed.
        if (std::fabs(w) > 100.0f) absurd_ = true;
        return w;
    }
    // A moderate impulse or force on a light body (a millimetre-sized collider of moderate density
    // weighs 1e-7 kg) can give it any speed: what counts is the speed it gives, bounded as the
    // speeds given directly are.
    void judge_speed_change(Vec2 linear, Real angular) {
        // The test is written as a negated conjunction so that a NaN component, which fails every
        // comparison, also counts as absurd. For example, a body of inverse mass 1e7 given an
        // impulse of 0.01 gains 1e5 m/s, which crosses the linear bound.
        if (!(linear.norm() <= 1e4f && std::fabs(angular) <= 100.0f)) {
            FUZZ_TRACE("  absurd speed change (%g, %g) %g", linear.x, linear.y, angular);
            absurd_ = true;
        }
    }
    Real coordinate() {
        return value([&] { return in_.one_in(8) ? in_.uniform(-1e4, 1e4) : in_.uniform(-20.0, 20.0); });
    }
    Real coefficient() { return value([&] { return in_.one_in(8) ? in_.log_uniform(1e-3, 1e4) : in_.uniform(0.0, 1.0); }); }
    Real angle() { return value([&] { return in_.uniform(-7.0, 7.0); }); }
    Vec2 point() { return {coordinate(), coordinate()}; }
    // These points skip `value`, so they are never absurd: each component lies in ±2.
    Vec2 small_point() { return {Real(in_.uniform(-2.0, 2.0)), Real(in_.uniform(-2.0, 2.0))}; }
    Vec2 unit_vector() {
        // The angle covers one turn. Cosine and sine give a vector of length one up to rounding,
        // which is what half-space and prismatic axes are handed.
        const Real a = Real(in_.uniform(0.0, 6.283));
        return {std::cos(a), std::sin(a)};
    }
    // Several values in one call are read into locals first: the order in which a call's arguments
    // are evaluated is the compiler's choice, and one input must decode alike everywhere.
    Vec2 sizes() {
        const Real a = size();
        return {a, size()};
    }
    Iso2 pose() {
        const Vec2 at = point();
        return Iso2::new_(at, angle());
    }
    Iso2 local_pose() {
        const Vec2 at = small_point();
        return Iso2::new_(at, Real(in_.uniform(-3.2, 3.2)));
    }

    // ---- handles ----------------------------------------------------------------------------

    // A live handle mostly, else a removed or a made-up one.
    template <class Handle>
    Handle pick(const Handles<Handle>& handles) {
        // Out of 16 draws, kinds 0..12 give a live handle when any exist, and 13..14 give a
        // removed one when any exist. Otherwise, including the fall-through when the wanted list
        // is empty, a handle is made up. For instance, kind 14 with no removed handles falls
        // through to a made-up one.
        const std::size_t kind = in_.below(16);
        if (kind < 13 && !handles.live.empty()) return handles.live[in_.below(handles.live.size())];
        if (kind < 15 && !handles.removed.empty()) return handles.removed[in_.below(handles.removed.size())];
        const auto slot = static_cast<std::uint32_t>(in_.below(64));
        // Made-up slots lie in 0..63. Half of them get a generation of 0..3, near the generations
        // real handles carry, and the others get an arbitrary 32-bit generation.
        return Handle::from_raw_parts(slot, in_.one_in(2) ? std::uint32_t(in_.below(4)) : in_.u32());
    }
    std::optional<RigidBodyHandle> live_body() {
        // With no live bodies this returns nothing without reading a byte, so the decode of the
        // following fields does not shift.
        if (bodies_.live.empty()) return std::nullopt;
        return bodies_.live[in_.below(bodies_.live.size())];
    }

    // ---- shapes -----------------------------------------------------------------------------

    std::vector<Vec2> points(std::size_t min, std::size_t max) {
        // The count runs from `min` to `max` inclusive; for example, `points(3, 9)` gives 3..9
        // points. All points share one `size()` scale, so they lie within ±2·scale of the origin
        // and may coincide or be collinear.
        std::vector<Vec2> out(min + in_.below(max - min + 1));
        const Real scale = size();
        for (Vec2& p : out) p = small_point() * scale;
        return out;
    }
    SharedShape convex_part() {
        switch (in_.below(4)) {
            // All four shapes are convex: ball, box, horizontal capsule, or a triangle from three
            // scaled points.
            case 0: return SharedShape::ball(size());
            case 1: {
                const Vec2 half = sizes();
                return SharedShape::cuboid(half.x, half.y);
            }
            case 2: {
                const Vec2 c = sizes();
                return SharedShape::capsule_x(c.x, c.y);
            }
            default: {
                const std::vector<Vec2> p = points(3, 3);
                return SharedShape::triangle(p[0], p[1], p[2]);
            }
        }
    }
    // A collider builder of any shape; none when the shape's constructor gives none.
    std::optional<ColliderBuilder> collider_builder() {
        // The border, kind, two sizes and two endpoints are read before the switch, whatever the
        // kind. Every kind therefore consumes the same prefix of bytes, including the kinds that
        // ignore some of these values.
        const Real border = Real(in_.log_uniform(1e-3, 0.5));
        const std::size_t kind = in_.below(20);
        const Vec2 two = sizes();
        const Vec2 a = small_point();
        const Vec2 b = small_point();
        switch (kind) {
            case 0: return ColliderBuilder::ball(two.x);
            case 1: return ColliderBuilder::cuboid(two.x, two.y);
            case 2: return ColliderBuilder::round_cuboid(two.x, two.y, border);
            case 3: return ColliderBuilder::capsule_x(two.x, two.y);
            case 4: return ColliderBuilder::capsule_y(two.x, two.y);
            case 5: return ColliderBuilder::capsule_from_endpoints(a, b, two.x);
            case 6: return ColliderBuilder::segment(a, b);
            case 7: {
                const std::vector<Vec2> p = points(3, 3);
                return in_.flag() ? ColliderBuilder::triangle(p[0], p[1], p[2])
                                  : ColliderBuilder::round_triangle(p[0], p[1], p[2], border);
            }
            // This is the one kind in twenty that gives a half-space on any body or on none. The
            // halfspace build instead substitutes half-spaces in `attach`.
            case 8: return ColliderBuilder::halfspace(unit_vector());
            case 9: {
                std::vector<Vec2> p = points(2, 8);
                if (in_.flag()) return ColliderBuilder::polyline(std::move(p));
                std::vector<std::array<std::uint32_t, 2>> segments(1 + in_.below(8));
                // Segment indices are drawn independently, so a segment may join a point to itself
                // or repeat another segment.
                for (auto& s : segments) s = {std::uint32_t(in_.below(p.size())), std::uint32_t(in_.below(p.size()))};
                return ColliderBuilder::polyline(std::move(p), std::move(segments));
            }
            case 10:
            case 11: {
                std::vector<Vec2> p = points(3, 9);
                std::vector<vistel2d::TriangleIndices> triangles(1 + in_.below(6));
                for (auto& t : triangles) {
                    // Triangle indices are drawn independently as well, so degenerate and repeated
                    // triangles are part of the input space.
                    t = {std::uint32_t(in_.below(p.size())), std::uint32_t(in_.below(p.size())),
                         std::uint32_t(in_.below(p.size()))};
                }
                if (in_.flag()) return ColliderBuilder::trimesh(std::move(p), std::move(triangles));
                // The vertices are traced before conversion, so a failing replay shows exactly
                // what the converter received.
                for (const Vec2 v : p) FUZZ_TRACE("  converted vertex (%a, %a)", v.x, v.y);
                // The array is built before a converter is chosen, so the `u32` for the flags
                // entry is consumed whatever entry is then picked.
                const MeshConverter converters[] = {
                    {MeshConverter::Kind::TriMesh, {}},
                    MeshConverter::with_flags(vistel2d::TriMeshFlags::from_bits_retain(std::uint16_t(in_.u32()))),
                    {MeshConverter::Kind::OrientedBox, {}},
                    {MeshConverter::Kind::AlignedBox, {}},
                    {MeshConverter::Kind::ConvexHull, {}},
                };
                auto converted = ColliderBuilder::converted_trimesh(std::move(p), std::move(triangles),
                                                                    converters[in_.below(std::size(converters))]);
                // The conversion result is a variant. Only a builder alternative yields a
                // collider; any other alternative gives none and the caller skips the insert.
                if (auto* builder = std::get_if<ColliderBuilder>(&converted)) return std::move(*builder);
                return std::nullopt;
            }
            case 12: {
                // Between 2 and 13 heights in -1..1 are scaled by a fresh pair of sizes read after
                // the heights.
                std::vector<Real> heights(2 + in_.below(12));
                for (Real& h : heights) h = Real(in_.uniform(-1.0, 1.0));
                return ColliderBuilder::heightfield(std::move(heights), sizes());
            }
            case 13: {
                std::vector<std::pair<Iso2, SharedShape>> parts;
                for (std::size_t n = 1 + in_.below(4); parts.size() < n;) parts.emplace_back(local_pose(), convex_part());
                return ColliderBuilder::compound(std::move(parts));
            }
            case 14: return ColliderBuilder::convex_hull(points(1, 10));
            case 15: return ColliderBuilder::round_convex_hull(points(1, 10), border);
            case 16: return ColliderBuilder::convex_polyline(points(1, 8));
            case 17: return ColliderBuilder::round_convex_polyline(points(1, 8), border);
            case 18: {
                const std::vector<Vec2> p = points(3, 8);
                std::vector<std::array<std::uint32_t, 2>> loop(p.size());
                // The loop closes the polygon: with three points it is {0,1}, {1,2}, {2,0}. The
                // points themselves are unordered and may self-intersect.
                for (std::uint32_t i = 0; i < loop.size(); ++i) loop[i] = {i, std::uint32_t((i + 1) % loop.size())};
                for (const Vec2 v : p) FUZZ_TRACE("  decomposition vertex (%a, %a)", v.x, v.y);
                return in_.flag() ? ColliderBuilder::convex_decomposition(p, loop)
                                  : ColliderBuilder::round_convex_decomposition(p, loop, border);
            }
            default: return ColliderBuilder::cuboid(two.x, two.y);
        }
    }
    GroupMembership groups() {
        // Three times in four the default membership is kept. Otherwise the membership is a single
        // bit of 1, 2 or 4, and the filter is any of 0..7. The filter may be empty or may exclude
        // the membership's own bit.
        if (!in_.one_in(4)) return {};
        return {Group::from_bits_retain(std::uint32_t(1) << in_.below(3)), Group::from_bits_retain(std::uint32_t(in_.below(8)))};
    }
    void dress(ColliderBuilder& b) {
        // Half the time the mass source is replaced. Of those, half set a mass and half set a
        // density, and one density in eight is zero.
        if (in_.flag()) b = in_.flag() ? b.mass(size()) : b.density(in_.one_in(8) ? 0.0f : size());
        // The fields are filled in a fixed statement order, so the byte reads follow this order.
        b.friction = coefficient();
        b.restitution = in_.one_in(3) ? Real(in_.uniform(0.0, 1.0)) : 0.0f;
        b.friction_combine_rule = static_cast<CombineRule>(in_.below(4));
        b.restitution_combine_rule = static_cast<CombineRule>(in_.below(4));
        b.position = in_.flag() ? local_pose() : Iso2::identity();
        b.is_sensor = in_.one_in(8);
        b.enabled = !in_.one_in(10);
        b.collision_groups = groups();
        b.solver_groups = groups();
        b.contact_skin = in_.one_in(6) ? Real(in_.log_uniform(1e-3, 0.1)) : 0.0f;
        b.active_events = ActiveEvents::from_bits_retain(std::uint32_t(in_.below(4)));
        b.active_collision_types = ActiveCollisionTypes::from_bits_retain(
            in_.one_in(6) ? std::uint16_t(in_.u32()) : ActiveCollisionTypes::default_().bits());
        b.contact_force_event_threshold = in_.one_in(4) ? Real(in_.uniform(0.0, 10.0)) : 0.0f;
    }

    // ---- joints -----------------------------------------------------------------------------

    GenericJoint joint_data() {
        GenericJoint j;
        // Cases 0..4 take the stock joints' data; case 5 builds a raw joint whose locked-axes mask
        // is any of the three low bits.
        switch (in_.below(6)) {
            case 0: j = RevoluteJoint::new_().data; break;
            case 1: j = PrismaticJoint::new_(unit_vector()).data; break;
            case 2: j = FixedJoint::new_().data; break;
            case 3: j = RopeJoint::new_(size()).data; break;
            case 4: {
                // Rest length is read first, then stiffness, then damping. Damping is the only
                // value read inside the call, so argument order cannot reorder the reads.
                const Real rest = size();
                const Real stiffness = speed();
                // A negative stiffness pushes the two bodies apart ever harder: they leave every
                // bound, however moderate the numbers, as the motion itself demands.
                if (stiffness < 0.0f) absurd_ = true;
                // Damping is made non-negative; only the stiffness keeps its sign, and that sign
                // is what marks the input absurd.
                j = SpringJoint::new_(rest, stiffness, std::fabs(speed())).data;
                break;
            }
            default: j = GenericJoint::new_(JointAxesMask::from_bits_retain(std::uint8_t(in_.below(8)))); break;
        }
        j.set_local_anchor1(small_point());
        j.set_local_anchor2(small_point());
        if (in_.one_in(3)) {
            const auto axis = static_cast<JointAxis>(in_.below(3));
            const Real a = Real(in_.uniform(-3.0, 3.0));
            const Real b = Real(in_.uniform(-3.0, 3.0));
            // One limit in eight sets its upper end one below its lower end. For example, a = 1
            // and b = 2 give {1, 0}, an inverted range.
            j.set_limits(axis, {std::min(a, b), in_.one_in(8) ? std::min(a, b) - 1.0f : std::max(a, b)});
        }
        if (in_.one_in(3)) {
            const auto axis = static_cast<JointAxis>(in_.below(3));
            const Real target = Real(in_.uniform(-3.0, 3.0));
            const Real velocity = speed();
            const Real stiffness = std::fabs(speed());
            // Target, velocity and stiffness are read into locals first. The last argument is the
            // only read inside the call, and it is made non-negative like the stiffness.
            j.set_motor(axis, target, velocity, stiffness, std::fabs(speed()));
            j.motors[static_cast<int>(axis)].model = static_cast<MotorModel>(in_.below(2));
            // Half the motors also get a finite force cap drawn from `size()`.
            if (in_.flag()) j.motors[static_cast<int>(axis)].max_force = size();
        }
        if (in_.one_in(8)) j.enabled = JointEnabledState::Disabled;
        // A joint whose contacts are disabled is expected to stop its two bodies from colliding.
        // The flag is drawn for every joint kind.
        j.contacts_enabled = in_.flag();
        return j;
    }

    // When an insert is refused, `h` is the default index, so the trace still records the bodies
    // and joint data that were offered.
    void trace_joint(const char* kind, Index h, RigidBodyHandle a, RigidBodyHandle b, const GenericJoint& j) {
        FUZZ_TRACE("%s joint %u:%u = insert(bodies %u:%u, %u:%u, locked %#x, limits %#x, motors %#x, coupled %#x, "
                   "anchors (%g, %g) (%g, %g), enabled %d, contacts %d)",
                   kind, h.slot, h.generation, a.index.slot, a.index.generation, b.index.slot, b.index.generation,
                   unsigned(j.locked_axes.bits()), unsigned(j.limit_axes.bits()), unsigned(j.motor_axes.bits()),
                   unsigned(j.coupled_axes.bits()), j.local_frame1.translation.x, j.local_frame1.translation.y,
                   j.local_frame2.translation.x, j.local_frame2.translation.y, int(j.enabled), j.contacts_enabled);
    }

    // ---- operations -------------------------------------------------------------------------

    void operate() {
        // Weights out of 24: body inserts, collider inserts and body edits 3 each; collider edits,
        // both joint inserts and steps 2 each; every other operation 1.
        switch (in_.below(24)) {
            case 0:
            case 1:
            case 2: return add_body();
            case 3:
            case 4:
            case 5: return add_collider();
            case 6: return remove_body();
            case 7: return remove_collider();
            case 8: return set_parent();
            case 9:
            case 10:
            case 11: return edit_body();
            case 12:
            case 13: return edit_collider();
            case 14:
            case 15: return add_impulse_joint();
            case 16: return remove_impulse_joint();
            case 17: return edit_impulse_joint();
            case 18:
            case 19: return add_multibody_joint();
            case 20: return remove_multibody_joint();
            case 21: return edit_parameters();
            default: return step(1 + int(in_.below(MAX_STEPS_AT_ONCE)));
        }
    }

    MassProperties added_mass() {
        // The extra mass properties use an offset centre within ±2, and a mass and inertia both
        // drawn from `size()`.
        const Vec2 at = small_point();
        const Vec2 mass_and_inertia = sizes();
        return MassProperties::new_(at, mass_and_inertia.x, mass_and_inertia.y);
    }
    // Elements of a braced list are evaluated left to right, so this decodes the same everywhere,
    // unlike two reads passed as function arguments.
    Vec2 velocity() { return {speed(), speed()}; }

    void add_body() {
        in_.note("add body");
        // At the body cap the operation reads nothing more and adds nothing.
        if (bodies_.live.size() >= MAX_BODIES) return;
        // Five draws in eight give type 0. Otherwise one of the four values 0..3 is cast, so type
        // 0 can also come from the second draw.
        RigidBodyBuilder b = RigidBodyBuilder::new_(static_cast<RigidBodyType>(in_.below(8) < 5 ? 0 : in_.below(4)));
        b.position = pose();
        b.linvel = {speed(), speed()};
        b.angvel = angular_speed();
        if (in_.one_in(4)) b.gravity_scale = Real(in_.uniform(-2.0, 2.0));
        if (in_.one_in(4)) b.linear_damping = coefficient();
        if (in_.one_in(4)) b.angular_damping = coefficient();
        b.locked_axes = LockedAxes::from_bits_retain(in_.one_in(4) ? std::uint8_t(in_.byte()) : 0);
        if (in_.one_in(4)) {
            b.additional_mass_properties =
                in_.flag() ? RigidBodyAdditionalMassProps::with_mass(size())
                           : RigidBodyAdditionalMassProps::explicit_props(added_mass());
        }
        b.can_sleep = !in_.one_in(4);
        b.sleeping = in_.one_in(6);
        b.ccd_enabled = in_.one_in(3);
        if (in_.one_in(6)) b.soft_ccd_prediction = Real(in_.log_uniform(1e-3, 1.0));
        // One body in six gets a dominance group in -3..3; the rest stay at 0.
        b.dominance_group = static_cast<std::int8_t>(in_.one_in(6) ? int(in_.below(7)) - 3 : 0);
        b.enabled = !in_.one_in(10);
        b.extra_solver_iterations = in_.one_in(8) ? in_.below(3) : 0;
        const RigidBodyHandle h = world_.bodies.insert(b);
        FUZZ_TRACE("body %u:%u = insert(type %d, at (%g, %g) angle %g, linvel (%g, %g), angvel %g, gravity scale %g, "
                   "damping %g %g, locks %#x, added mass %d %g, can_sleep %d, sleeping %d, ccd %d, soft ccd %g, "
                   "dominance %d, enabled %d, extra iterations %d)",
                   h.index.slot, h.index.generation, int(b.body_type), b.position.translation.x, b.position.translation.y,
                   b.position.rotation.angle(), b.linvel.x, b.linvel.y, b.angvel, b.gravity_scale, b.linear_damping,
                   b.angular_damping, unsigned(b.locked_axes.bits()), int(b.additional_mass_properties.kind),
                   b.additional_mass_properties.kind == RigidBodyAdditionalMassProps::Kind::Mass
                       ? b.additional_mass_properties.mass
                       : b.additional_mass_properties.mass_properties.inverse_mass,
                   b.can_sleep, b.sleeping, b.ccd_enabled, b.soft_ccd_prediction, b.dominance_group, b.enabled,
                   int(b.extra_solver_iterations));
        // Up to two colliders are attached right away. Each one still respects the collider cap,
        // and each may be refused by `attach`.
        bodies_.live.push_back(h);
        const std::size_t colliders = in_.below(3);
        for (std::size_t i = 0; i < colliders; ++i) attach(h);
    }

    bool moving_halfspace(std::optional<RigidBodyHandle> parent) {
        // In the plain build this returns false without reading a byte. The one-in-three draw
        // happens only for a live non-fixed parent, so the two builds decode the same bytes into
        // different calls.
        if (!MOVING_HALFSPACES || !parent) return false;
        const RigidBody* body = world_.bodies.get(*parent);
        return body != nullptr && body->body_type != RigidBodyType::Fixed && in_.one_in(3);
    }

    void attach(std::optional<RigidBodyHandle> parent) {
        if (colliders_.live.size() >= MAX_COLLIDERS) return;
        std::optional<ColliderBuilder> b =
            moving_halfspace(parent) ? ColliderBuilder::halfspace(unit_vector()) : collider_builder();
        if (!b) return;
        dress(*b);
        // The box, pose and mass are taken for the trace before the builder is moved into the set.
        const vistel2d::Aabb box = b->shape->compute_local_aabb();
        const Iso2 at = b->position;
        const MassProperties mass = b->mass_source.mass_properties(*b->shape);
        const ColliderHandle h = parent ? world_.colliders.insert_with_parent(std::move(*b), *parent, world_.bodies)
                                        : world_.colliders.insert(std::move(*b));
        const Collider& c = world_.colliders.index(h);
        FUZZ_TRACE("collider %u:%u = insert(shape %d, box (%g, %g)-(%g, %g), at (%g, %g) angle %g, inverse mass %g, "
                   "sensor %d, enabled %d, skin %g, friction %g, restitution %g) on body %d:%d",
                   h.index.slot, h.index.generation, int(c.shape->shape_type()), box.mins.x, box.mins.y, box.maxs.x,
                   box.maxs.y, at.translation.x, at.translation.y, at.rotation.angle(), mass.inverse_mass, c.is_sensor,
                   c.is_enabled(), c.contact_skin, c.friction, c.restitution, parent ? int(parent->index.slot) : -1,
                   parent ? int(parent->index.generation) : -1);
        colliders_.live.push_back(h);
    }
    void add_collider() {
        in_.note("add collider");
        // One collider in six is offered with no parent. A parent is also absent when no bodies
        // are live, and a parentless offer is then dropped half the time.
        std::optional<RigidBodyHandle> parent = in_.one_in(6) ? std::nullopt : live_body();
        if (!parent && in_.flag()) return;
        attach(parent);
    }

    void remove_body() {
        in_.note("remove body");
        const RigidBodyHandle h = pick(bodies_);
        const bool with_colliders = !in_.one_in(4);
        const RigidBody* body = world_.bodies.get(h);
        // The attached list is copied before removal, because the body and its list are gone once
        // `remove` succeeds.
        const ColliderList attached = body != nullptr ? body->colliders.handles : ColliderList{};
        FUZZ_TRACE("remove body %u:%u (colliders too: %d)", h.index.slot, h.index.generation, with_colliders);
        const bool removed = world_.bodies.remove(h, world_.islands, world_.colliders, world_.impulse_joints,
                                                  world_.multibody_joints, with_colliders).has_value();
        // The set must remove exactly the bodies it reports as live. A removed or made-up handle
        // must be refused.
        if (removed != (body != nullptr)) fail("RigidBodySet::remove", "answered against the body's liveness");
        if (!removed) return;
        bodies_.forget(h);
        if (with_colliders) {
            // Without `with_colliders` the attached colliders stay in the live list, now with no
            // parent.
            for (const ColliderHandle c : attached) colliders_.forget(c);
        }
        // The live list is copied because `forget` edits it. Impulse joints that the set dropped
        // along with the body move to `removed`.
        for (const ImpulseJointHandle j : std::vector(joints_.live)) {
            if (!world_.impulse_joints.contains(j)) joints_.forget(j);
        }
    }
    void remove_collider() {
        in_.note("remove collider");
        const ColliderHandle h = pick(colliders_);
        const bool live = world_.colliders.contains(h);
        FUZZ_TRACE("remove collider %u:%u", h.index.slot, h.index.generation);
        // Success must match liveness taken before the call. The last argument is a decoded flag.
        if (world_.colliders.remove(h, world_.islands, world_.bodies, in_.flag()).has_value() != live) {
            fail("ColliderSet::remove", "answered against the collider's liveness");
        }
        if (live) colliders_.forget(h);
    }
    void set_parent() {
        in_.note("set parent");
        const ColliderHandle c = pick(colliders_);
        // The new parent is absent one time in five. Otherwise it is any picked handle, possibly
        // removed or made up, and the outcome is left to the validator.
        const std::optional<RigidBodyHandle> parent = in_.one_in(5) ? std::nullopt : std::optional(pick(bodies_));
        FUZZ_TRACE("set parent of collider %u:%u to body %d:%d", c.index.slot, c.index.generation,
                   parent ? int(parent->index.slot) : -1, parent ? int(parent->index.generation) : -1);
        world_.colliders.set_parent(c, parent, world_.bodies);
    }

    void edit_body() {
        in_.note("edit body");
        const RigidBodyHandle h = pick(bodies_);
        // One edit in eight wakes through the islands with no liveness test, so dead handles reach
        // `wake_up` too.
        if (in_.one_in(8)) {
            FUZZ_TRACE("islands.wake_up body %u:%u", h.index.slot, h.index.generation);
            return world_.islands.wake_up(world_.bodies, h, in_.flag());
        }
        RigidBody* body = world_.bodies.get_mut(h);
        // `get_mut` and `contains` must agree: a null result is correct only for a handle that
        // names no body.
        if ((body == nullptr) != !world_.bodies.contains(h)) fail("RigidBodySet::get_mut", "answered against liveness");
        if (body == nullptr) return;
        const bool wake = in_.flag();
        // Edits 0..12 each have a case; 13 falls to the default, which resets forces.
        const std::size_t edit = in_.below(14);
        FUZZ_TRACE("edit %zu of body %u:%u (wake %d)", edit, h.index.slot, h.index.generation, wake);
        switch (edit) {
            case 0: {
                const auto type = static_cast<RigidBodyType>(in_.below(4));
                return body->set_body_type(type, wake);
            }
            case 1: return body->set_enabled(in_.flag());
            case 2: return in_.flag() ? body->sleep() : body->wake_up(wake);
            case 3: return body->set_linvel(velocity(), wake);
            case 4:
                // This assigns the angular velocity directly, with no wake flag, so it can also be
                // set on a sleeping body.
                body->velocity.angvel = angular_speed();
                return;
            case 5: {
                const Vec2 impulse = velocity();
                const RigidBodyVelocity before = body->velocity;
                body->apply_impulse_at_point(impulse, point(), wake);
                // The judgement uses the speed the call actually changed, not the impulse, so a
                // light body given a moderate impulse can still mark the input absurd.
                return judge_speed_change(body->velocity.linvel - before.linvel, body->velocity.angvel - before.angvel);
            }
            case 6: {
                const Vec2 force = velocity();
                body->add_force_at_point(force, point(), wake);
                // The speed the forces add over one step.
                const RigidBodyMassProps& m = body->mass_props;
                // The stored value is the square root of the inverse inertia, so it is squared
                // here. Forces added by earlier edits are still in `user_force` until a reset, so
                // the whole accumulated force is judged. For example, inverse mass 1e7 with a
                // force of 1 at 1/60 s gives about 1.7e5, which is absurd.
                const Real ii = m.effective_inverse_inertia_sqrt * m.effective_inverse_inertia_sqrt;
                return judge_speed_change(m.effective_inverse_mass.component_mul(body->forces.user_force) * world_.params.timestep,
                                          body->forces.user_torque * ii * world_.params.timestep);
            }
            case 7: return body->set_position(pose(), wake);
            case 8: {
                const bool x = in_.flag();
                const bool y = in_.flag();
                const bool z = in_.flag();
                return body->restrict_rotations(x, y, z, wake);
            }
            case 9: {
                const Real linear = coefficient();
                body->damping = {linear, coefficient()};
                return;
            }
            case 10: return body->set_dominance_group(static_cast<std::int8_t>(int(in_.below(7)) - 3));
            case 11:
                return body->do_set_additional_mass_properties(RigidBodyAdditionalMassProps::with_mass(in_.one_in(4) ? 0.0f : size()),
                                                               wake);
            case 12:
                body->ccd.ccd_enabled = in_.flag();
                return;
            default: body->reset_forces(wake);
        }
    }

    void edit_collider() {
        in_.note("edit collider");
        const ColliderHandle h = pick(colliders_);
        Collider* c = world_.colliders.get_mut(h);
        // A dead or made-up handle ends the edit before any further byte is read.
        if (c == nullptr) return;
        const std::size_t edit = in_.below(8);
        FUZZ_TRACE("edit %zu of collider %u:%u", edit, h.index.slot, h.index.generation);
        switch (edit) {
            case 0: return c->set_enabled(in_.flag());
            case 1: return c->set_sensor(in_.flag());
            case 2: return in_.flag() ? c->set_mass(size()) : c->set_density(in_.one_in(8) ? 0.0f : size());
            case 3:
                // Only the new builder's shape is used; its other fields are discarded. A builder
                // that comes back empty leaves the collider unchanged.
                if (auto b = collider_builder()) c->set_shape(b->shape);
                return;
            case 4: return c->set_collision_groups(groups());
            case 5: return c->set_solver_groups(groups());
            case 6:
                c->friction = coefficient();
                c->restitution = Real(in_.uniform(0.0, 1.0));
                return;
            // Edit 7 is the only one left for the default: it clears the contact skin half the
            // time, or else sets it between 1e-3 and 0.1.
            default: c->contact_skin = in_.one_in(2) ? 0.0f : Real(in_.log_uniform(1e-3, 0.1));
        }
    }

    void add_impulse_joint() {
        in_.note("add impulse joint");
        const RigidBodyHandle a = pick(bodies_);
        // One joint in sixteen joins a body to itself. The check below still expects such a joint
        // to be accepted whenever that body is live.
        const RigidBodyHandle b = in_.one_in(16) ? a : pick(bodies_);
        const bool live = world_.bodies.contains(a) && world_.bodies.contains(b);
        const GenericJoint data = joint_data();
        const auto h = world_.impulse_joints.insert(world_.bodies, a, b, data, in_.flag());
        trace_joint("impulse", h ? h->index : Index{}, a, b, data);
        // An insert must succeed exactly when both bodies are live.
        if (h.has_value() != live) fail("ImpulseJointSet::insert", "answered against the bodies' liveness");
        if (h) joints_.live.push_back(*h);
    }
    void remove_impulse_joint() {
        in_.note("remove impulse joint");
        const ImpulseJointHandle h = pick(joints_);
        const bool live = world_.impulse_joints.contains(h);
        FUZZ_TRACE("remove impulse joint %u:%u", h.index.slot, h.index.generation);
        if (world_.impulse_joints.remove(h, in_.flag()).has_value() != live) fail("ImpulseJointSet::remove", "answered against liveness");
        if (live) joints_.forget(h);
    }
    void edit_impulse_joint() {
        in_.note("edit impulse joint");
        const ImpulseJointHandle h = pick(joints_);
        ImpulseJoint* joint = world_.impulse_joints.get_mut(h);
        if (joint == nullptr) return;
        const std::size_t edit = in_.below(3);
        FUZZ_TRACE("edit %zu of impulse joint %u:%u", edit, h.index.slot, h.index.generation);
        switch (edit) {
            case 0: joint->data.enabled = in_.flag() ? JointEnabledState::Disabled : JointEnabledState::Enabled; return;
            case 1: joint->data.contacts_enabled = in_.flag(); return;
            default: {
                const auto axis = static_cast<JointAxis>(in_.below(3));
                const Real target = speed();
                joint->data.set_motor_velocity(axis, target, std::fabs(speed()));
            }
        }
    }

    void add_multibody_joint() {
        in_.note("add multibody joint");
        const RigidBodyHandle parent = pick(bodies_);
        const RigidBodyHandle child = pick(bodies_);
        GenericJoint data = joint_data();
        const bool kinematic = in_.one_in(4);
        const bool wake = in_.flag();
        const auto h = kinematic ? world_.multibody_joints.insert_kinematic(world_.bodies, parent, child, data, wake)
                                 : world_.multibody_joints.insert(world_.bodies, parent, child, data, wake);
        trace_joint(kinematic ? "kinematic multibody" : "multibody", h ? h->index : Index{}, parent, child, data);
        // Only acceptance is checked: an accepted joint must have a live child. A refusal is not
        // judged here.
        if (h && !world_.bodies.contains(child)) fail("MultibodyJointSet::insert", "accepted a removed child");
        if (h) multibody_joints_.live.push_back(*h);
    }
    void remove_multibody_joint() {
        in_.note("remove multibody joint");
        const MultibodyJointHandle h = pick(multibody_joints_);
        FUZZ_TRACE("remove multibody joint %u:%u", h.index.slot, h.index.generation);
        if (in_.one_in(4)) {
            // One removal in four removes the joint's articulations, not just the joint.
            world_.multibody_joints.remove_multibody_articulations(world_.bodies, h, in_.flag());
        } else {
            world_.multibody_joints.remove(world_.bodies, h, in_.flag());
        }
        const auto found = world_.multibody_joints.get(h);
        // The removal fails the run only if the lookup still finds a pair whose second member is
        // non-zero.
        if (found && found->second != 0) fail("MultibodyJointSet::remove", "the joint is still there");
        // The handle is forgotten whether or not it was live, so `removed` here may hold made-up
        // and repeated handles.
        multibody_joints_.forget(h);
    }

    void edit_parameters() {
        in_.note("edit parameters");
        StepParameters& p = world_.params;
        FUZZ_TRACE("edit parameters");
        switch (in_.below(4)) {
            // The CCD substep limit may be zero. Solver iterations run 1..8 and the minimum island
            // size 1..128, while gravity reuses the velocity draw.
            case 0: p.ccd_substep_limit = in_.below(5); return;
            case 1: p.solver_iterations = 1 + in_.below(8); return;
            case 2: p.min_island_bodies = 1 + in_.below(128); return;
            default: world_.gravity = velocity();
        }
    }

    // ---- stepping and checks ----------------------------------------------------------------

    void step(int count) {
        for (int i = 0; i < count; ++i) {
            in_.note("step");
            FUZZ_TRACE("step (ccd substeps %zu, iterations %zu, min island %zu, gravity (%g, %g))",
                       world_.params.ccd_substep_limit, world_.params.solver_iterations, world_.params.min_island_bodies,
                       world_.gravity.x, world_.gravity.y);
            world_.step();
            const test::World& w = world_;
            // Far-away bodies are traced only when tracing is on. The negated comparison also
            // reports NaN positions.
            if (tracing()) {
                for (const auto& [h, body] : w.bodies.iter()) {
                    const Vec2 at = body.pos.position.translation;
                    if (!(std::fabs(at.x) < 1e5f && std::fabs(at.y) < 1e5f)) {
                        FUZZ_TRACE("  body %u:%u is at (%g, %g)", h.index.slot, h.index.generation, at.x, at.y);
                    }
                }
            }
            // The validator comes first, then removed handles, then poses. Once `absurd_` is set
            // it stays set, so the pose check is skipped for the rest of the input.
            check(WorldCheckPoint::AfterStep, "after a step");
            check_handles();
            if (!absurd_) check_poses();
        }
    }

    void check(WorldCheckPoint when, const char* what) {
        // `validate` returns a finding message only when the parts disagree; that message is
        // passed to `fail`.
        if (const auto finding = world_.validate(when)) fail(what, finding->c_str());
    }
    void check_handles() {
        for (const RigidBodyHandle h : bodies_.removed) {
            // The removed body, collider and impulse joint handles were all live once. Each must
            // now fail to resolve, even after its slot has been reused.
            if (world_.bodies.get(h) != nullptr) fail("a removed body handle names a body");
        }
        for (const ColliderHandle h : colliders_.removed) {
            if (world_.colliders.get(h) != nullptr) fail("a removed collider handle names a collider");
        }
        for (const ImpulseJointHandle h : joints_.removed) {
            if (world_.impulse_joints.get(h) != nullptr) fail("a removed joint handle names a joint");
        }
    }
    void check_poses() {
        for (const auto& [h, body] : world_.bodies.iter()) {
            const Iso2& p = body.pos.position;
            // Both rotation components are checked along with the translation, since a non-finite
            // angle can leave the translation finite.
            if (!std::isfinite(p.translation.x) || !std::isfinite(p.translation.y) || !std::isfinite(p.rotation.c) ||
                !std::isfinite(p.rotation.s)) {
                FUZZ_TRACE("body %u:%u at (%g, %g)", h.index.slot, h.index.generation, p.translation.x, p.translation.y);
                fail("a non-finite pose from moderate input");
            }
        }
    }

    // Every decision reads from this one input in program order, so the order of reads fixes what
    // an input means.
    FuzzInput in_;
    // The tests' world: every part, stepped through the step driver.
    test::World world_;
    // These lists mirror the world's sets and feed `pick`. Only the first three have their removed
    // handles checked after each step.
    Handles<RigidBodyHandle> bodies_;
    Handles<ColliderHandle> colliders_;
    Handles<ImpulseJointHandle> joints_;
    Handles<MultibodyJointHandle> multibody_joints_;
    // An absurd value went in: poses may turn non-finite (but nothing may crash or hang).
    bool absurd_ = false;
};

}  // namespace
}  // namespace korvath_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each input gets a fresh driver and world, so no state carries over between inputs. Findings
    // are reported through `fail`; the return value is always 0.
    korvath_fuzz::Driver({data, size}).run();
    return 0;
}
