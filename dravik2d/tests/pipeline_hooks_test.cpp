/*
 * Checks the physics hooks that run during contact solving: the one-way platform rule, which
 * `update_as_oneway_platform` applies to a manifold's solver contacts, and the default hooks. The
 * `Platform` fixture holds one manifold, its solver contacts, an output normal and a 32-bit state
 * word, and builds a fresh modification context over them for each update so that the rule's edits
 * land in the fixture. In the state table, 0 is unknown, 1 lets contacts through and 2 drops them;
 * any other value is read as 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "dravik2d/src/pipeline/physics_hooks.hpp"

using namespace dravik2d;

namespace {

// One manifold whose first local normal is `local_normal`, with a solver contact per distance.
struct Platform {
    // Empty stores; the context needs them, but the platform rule does not read any body.
    RigidBodySet bodies;
    ColliderSet colliders;
    ContactManifold manifold;
    SolverContacts contacts;
    Vec2 normal{};
    // The user-data word of the pair: the platform rule keeps its state here from one update to
    // the next.
    std::uint32_t state = 0;

    // Each distance becomes one `SolverContact` with only `dist` set; the rule reads the
    // manifold's `local_normal1` and these distances.
    Platform(Vec2 local_normal, std::vector<Real> distances, std::uint32_t start_state) : state(start_state) {
        manifold.local_normal1 = local_normal;
        for (Real d : distances) {
            SolverContact c;
            c.dist = d;
            contacts.push_back(c);
        }
    }

    // The context refers to this fixture's manifold, contacts, normal and state, so the rule's
    // changes are visible in the fixture after the call.
    void update(Vec2 allowed_normal, Real allowed_angle) {
        ContactModificationContext context{
            {bodies, colliders, ColliderHandle{}, ColliderHandle{}, std::nullopt, std::nullopt},
            manifold,
            contacts,
            normal,
            state};
        context.update_as_oneway_platform(allowed_normal, allowed_angle);
    }
};

}  // namespace

// Each row gives a starting state, a normal and some contact distances, then the state and the
// number of contacts expected after one update with up as the allowed normal and a zero angle.
TEST(OnewayPlatform, StateTable) {
    const Vec2 up{0, 1};
    const Vec2 down{0, -1};
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        const char* name;
        std::uint32_t state;
        Vec2 local_normal;
        std::vector<Real> distances;
        std::uint32_t next_state;
        std::size_t kept;
    };
    const Case cases[] = {
        {"unknown, allowed", 0, up, {-0.1f, 0.2f}, 1, 2},
        {"unknown, forbidden", 0, down, {-0.1f}, 2, 0},
        {"unknown, degenerate normal decides nothing", 0, {0, 0.1f}, {-0.1f}, 0, 0},
        {"unknown, NaN normal", 0, {nan, nan}, {0.5f}, 0, 0},
        {"allowed keeps its contacts", 1, down, {-0.1f}, 1, 1},
        {"allowed without contacts starts over", 1, up, {}, 0, 0},
        {"forbidden while still overlapping", 2, up, {0.3f, -0.01f}, 2, 0},
        {"forbidden while the normal is wrong", 2, down, {0.3f}, 2, 0},
        {"forbidden until separated", 2, up, {0.3f, 0.1f}, 1, 2},
        {"forbidden, separated without contacts", 2, up, {}, 1, 0},
        // A state the hook never wrote counts as unknown instead of ending the process.
        {"unknown value, allowed", 3, up, {-0.1f}, 1, 1},
        {"unknown value, forbidden", 0xFFFFFFFFu, down, {-0.1f}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform p(c.local_normal, c.distances, c.state);
        // Zero tolerance: only a normal pointing straight up is allowed. A normal of length 0.1,
        // or NaN, leaves the state at 0 and drops the contacts.
        p.update(up, 0.0f);
        EXPECT_EQ(p.state, c.next_state);
        EXPECT_EQ(p.contacts.size(), c.kept);
    }
}

// With up allowed within a quarter turn, the normal (1, -0.1) is just past 90° from up, so it is
// forbidden: state 2, and no contacts kept.
TEST(OnewayPlatform, ABodyComingFromBelowPassesThroughUntilSeparated) {
    const Vec2 up{0, 1};
    // Allowed within a quarter turn of up.
    Platform p({1, -0.1f}, {-0.2f}, 0);
    // This local normal is just over a quarter turn from up, so the first update forbids the
    // contact.
    p.update(up, vistel2d::FRAC_PI_2);
    EXPECT_EQ(p.state, 2u);
    EXPECT_TRUE(p.contacts.empty());

    // Still overlapping from below: nothing pushes.
    p.manifold.local_normal1 = {0.6f, 0.8f};
    // The previous update emptied the contacts, so a new contact is put in before each update.
    p.contacts.assign(1, SolverContact{});
    p.contacts[0].dist = -0.05f;
    p.update(up, vistel2d::FRAC_PI_2);
    EXPECT_EQ(p.state, 2u);
    EXPECT_TRUE(p.contacts.empty());

    // Above and apart: the platform holds from now on.
    p.contacts.assign(1, SolverContact{});
    // A positive distance with an allowed normal ends state 2: the state becomes 1 and the contact
    // is kept.
    p.contacts[0].dist = 0.01f;
    p.update(up, vistel2d::FRAC_PI_2);
    EXPECT_EQ(p.state, 1u);
    EXPECT_EQ(p.contacts.size(), 1u);
}

// The default hooks accept both kinds of pair, asking for impulses on contacts, and leave the
// contacts, the normal and the user data exactly as they were given.
TEST(DefaultPhysicsHooks, AcceptEveryPairAndChangeNothing) {
    RigidBodySet bodies;
    ColliderSet colliders;
    DefaultPhysicsHooks hooks;
    PhysicsHooks& as_hooks = hooks;
    const PairFilterInfo info{bodies, colliders, ColliderHandle{}, ColliderHandle{}, std::nullopt, std::nullopt};
    // A contact pair is accepted with only `COMPUTE_IMPULSES` set.
    EXPECT_EQ(as_hooks.filter_contact_pair(info), std::optional{SolverFlags::COMPUTE_IMPULSES});
    EXPECT_TRUE(as_hooks.filter_intersection_pair(info));

    ContactManifold manifold;
    SolverContacts contacts;
    contacts.resize(2);
    contacts[1].dist = 3;
    Vec2 normal{1, 0};
    // A non-zero marker, so that any write to the user data would show.
    std::uint32_t user_data = 5;
    ContactModificationContext context{
        {bodies, colliders, ColliderHandle{}, ColliderHandle{}, std::nullopt, std::nullopt},
        manifold,
        contacts,
        normal,
        user_data};
    as_hooks.modify_solver_contacts(context);
    EXPECT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[1].dist, 3.0f);
    EXPECT_EQ(normal, (Vec2{1, 0}));
    EXPECT_EQ(user_data, 5u);
}
