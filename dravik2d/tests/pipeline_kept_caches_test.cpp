#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d::test {
namespace {

// A resting pyramid, whose islands, contact selection and lane schedules the steps keep, and four
// free pinned pairs, whose joints go into lanes together.
struct KeptWorld : World {
    KeptWorld() {
        ground();
        pyramid(4);
        for (int i = 0; i < 4; ++i) {
            const RigidBodyHandle a = box({10.0f + 3.0f * Real(i), 4.0f});
            const RigidBodyHandle b = box({11.0f + 3.0f * Real(i), 4.0f});
            pin(a, b, {0.5f, 0.0f}, {-0.5f, 0.0f});
        }
    }

    // The record of the first pair with solver contacts, written as a narrow-phase update that
    // forgot to count its change would write it.
    ContactPair& binding_pair() {
        auto& graph = const_cast<NarrowPhase::ContactGraph&>(narrow_phase.contact_graph()).graph;
        for (Edge<ContactPair>& edge : graph.raw_edges_mut()) {
            if (edge.weight.has_solver_contact) return edge.weight;
        }
        ADD_FAILURE() << "no pair with solver contacts";
        return graph.raw_edges_mut()[0].weight;
    }
    // The same for a joint: the solver's access counts no edit.
    GenericJoint& first_joint() { return impulse_joints.edges_for_impulses()[0].weight.data; }
    // A joint as the user edits it, counted.
    GenericJoint& edit_joint(std::size_t edge) {
        return impulse_joints.get_mut(impulse_joints.joint_graph().graph.raw_edges()[edge].weight.handle)->data;
    }
    RigidBody& untracked_active_body(std::size_t i) {
        return bodies.index_mut_internal(islands.active_dynamic_bodies()[i]);
    }
};

// A write that leaves a kept cache stale without the count that would drop it, and the words of
// the finding it must give.
struct StaleCache {
    const char* name;
    std::function<void(KeptWorld&)> write;
    const char* finding;
};

TEST(KeptCaches, TheValidatorFindsEachCacheLeftStale) {
    const StaleCache cases[] = {
        {"extra iterations written past the body store",
         [](KeptWorld& w) { w.untracked_active_body(0).extra_solver_iterations = 2; },
         "kept islands (which the next step would reuse)"},
        {"island offset moved",
         [](KeptWorld& w) { w.untracked_active_body(1).island.island_offset += 1; },
         "island offsets said in list order"},
        {"pair that stopped computing impulses",
         [](KeptWorld& w) {
             ContactPair& pair = w.binding_pair();
             pair.computes_impulses = false;
             for (ContactManifold& m : pair.manifolds) m.data.solver_flags.remove(SolverFlags::COMPUTE_IMPULSES);
         },
         "kept contact selection (which the next step would reuse): active pairs"},
        {"pair that lost its solver contacts",
         [](KeptWorld& w) {
             ContactPair& pair = w.binding_pair();
             pair.has_solver_contact = false;
             for (ContactManifold& m : pair.manifolds) m.data.solver_contacts.clear();
         },
         "binding and structure counts stand since the last island update, yet binding contact edges"},
        {"joint switched off", [](KeptWorld& w) { w.first_joint().enabled = JointEnabledState::Disabled; },
         "the joint set's edit count stands since the island manager copied its links"},
        {"joint frame moved", [](KeptWorld& w) { w.first_joint().local_frame1.translation.x += 0.25f; },
         "joint lanes said built from the joint set as it stands: group 0"},
    };
    for (const StaleCache& c : cases) {
        KeptWorld w;
        // Steps enough for the islands to be kept, not for anything to fall asleep.
        for (int i = 0; i < 10; ++i) {
            w.step();
            ASSERT_EQ(w.validate(), std::nullopt) << c.name << ", step " << i;
        }
        ASSERT_TRUE(w.islands.islands_kept()) << c.name;
        c.write(w);
        const std::optional<std::string> finding = w.validate(WorldCheckPoint::AnyTime);
        ASSERT_TRUE(finding.has_value()) << c.name;
        EXPECT_NE(finding->find(c.finding), std::string::npos) << c.name << ": " << *finding;
    }
}

// The same writes made through the stores are counted: the caches are dropped, and the validator
// finds nothing, through the next steps too.
TEST(KeptCaches, CountedEditsLeaveNothingStale) {
    const std::vector<std::function<void(KeptWorld&)>> edits{
        [](KeptWorld& w) { w.bodies.index_mut(w.islands.active_dynamic_bodies()[0]).extra_solver_iterations = 2; },
        [](KeptWorld& w) { w.edit_joint(0).enabled = JointEnabledState::Disabled; },
        [](KeptWorld& w) { w.edit_joint(1).local_frame1.translation.x += 0.25f; },
    };
    // Each edit on its own world; the first finding of each is reported.
    const auto edit_and_step = [](std::size_t i, const std::function<void(KeptWorld&)>& edit) {
        KeptWorld w;
        w.step(10);
        edit(w);
        ASSERT_EQ(w.validate(WorldCheckPoint::AnyTime), std::nullopt) << "edit " << i;
        for (int s = 0; s < 10; ++s) {
            w.step();
            ASSERT_EQ(w.validate(), std::nullopt) << "edit " << i << ", step " << s;
        }
    };
    for (std::size_t i = 0; i < edits.size(); ++i) edit_and_step(i, edits[i]);
}

// A body made fixed at the head of the active list is skipped by the next search; when the
// first body it takes has extra iterations, that search leaves an empty first island, which a
// search of the list it made would not. Such islands must not be kept.
TEST(KeptCaches, IslandsAfterAnEmptyFirstIslandAreSearchedAgain) {
    World w;
    const RigidBodyHandle first = w.box({0.0f, 10.0f});
    const RigidBodyHandle second = w.box({20.0f, 10.0f});
    w.bodies.index_mut(second).extra_solver_iterations = 2;
    w.step(2);
    ASSERT_EQ(w.islands.active_dynamic_bodies()[0], first);
    w.bodies.index_mut(first).set_body_type(RigidBodyType::Fixed, true);
    w.step();
    ASSERT_EQ(w.islands.num_islands(), 2u);  // the empty one first
    for (int i = 0; i < 3; ++i) {
        w.step();
        ASSERT_EQ(w.validate(), std::nullopt) << "step " << i;
        EXPECT_EQ(w.islands.num_islands(), 1u) << "step " << i;
    }
}

}  // namespace
}  // namespace dravik2d::test
