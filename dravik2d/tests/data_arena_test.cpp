#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dravik2d/src/data/arena.hpp"
#include "dravik2d/src/data/coarena.hpp"
#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/utils/user_data.hpp"
#include "vistel2d/src/utils/hash.hpp"

using namespace dravik2d;

namespace {

std::vector<std::uint32_t> live_slots(const Arena<std::string>& arena) {
    std::vector<std::uint32_t> slots;
    for (auto [index, value] : arena) slots.push_back(index.slot);
    return slots;
}

}  // namespace

TEST(Arena, GrowsByDoublingAndUsesFreshSlotsInOrder) {
    auto one = Arena<int>::with_capacity(0);
    EXPECT_EQ(one.capacity(), 1u);
    EXPECT_EQ(one.insert(10), (Index{0, 0}));
    EXPECT_EQ(one.insert(11), (Index{1, 0}));
    EXPECT_EQ(one.capacity(), 2u);

    auto four = Arena<int>::with_capacity(4);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(four.insert(static_cast<int>(i)), (Index{i, 0}));
    EXPECT_EQ(four.capacity(), 8u);
    EXPECT_EQ(four.len(), 5u);
    // The three slots the doubling added come next, in ascending order.
    for (std::uint32_t i = 5; i < 8; ++i) EXPECT_EQ(four.insert(0).slot, i);
    EXPECT_EQ(four.capacity(), 8u);
    EXPECT_EQ(four.insert(0).slot, 8u);
    EXPECT_EQ(four.capacity(), 16u);
}

TEST(Arena, StaleIndexNeverMatchesTheNewValueInItsSlot) {
    auto arena = Arena<std::string>::with_capacity(4);
    const Index a = arena.insert("a");
    const Index b = arena.insert("b");
    const Index c = arena.insert("c");

    EXPECT_EQ(arena.remove(c), "c");
    const Index d = arena.insert("d");
    EXPECT_EQ(d, (Index{2, 1}));
    EXPECT_EQ(arena.get(c), nullptr);
    EXPECT_FALSE(arena.contains(c));
    EXPECT_EQ(arena.remove(c), std::nullopt);
    EXPECT_EQ(*arena.get(d), "d");
    EXPECT_EQ(arena.len(), 3u);

    // Records inserted before the removal keep generation 0 and stay valid.
    EXPECT_EQ(*arena.get(a), "a");
    EXPECT_EQ(arena.index(b), "b");
    arena.index_mut(b) += "!";
    EXPECT_EQ(*arena.get_mut(b), "b!");

    // A slot beyond the slot count is simply not found.
    EXPECT_EQ(arena.get(Index{100, 0}), nullptr);
    EXPECT_EQ(arena.remove(Index{100, 0}), std::nullopt);
}

TEST(Arena, FailedRemovalsLeaveTheGenerationAlone) {
    auto arena = Arena<std::string>::with_capacity(4);
    const Index a = arena.insert("a");
    EXPECT_EQ(arena.remove(a), "a");
    EXPECT_EQ(arena.remove(a), std::nullopt);
    EXPECT_EQ(arena.remove(Index{3, 0}), std::nullopt);  // a free slot
    EXPECT_EQ(arena.insert("x"), (Index{0, 1}));
    EXPECT_EQ(arena.insert("y"), (Index{1, 1}));
}

TEST(Arena, FreeListIsLastInFirstOut) {
    auto arena = Arena<std::string>::with_capacity(4);
    const Index a = arena.insert("a");
    const Index b = arena.insert("b");
    arena.insert("c");
    arena.remove(a);
    arena.remove(b);
    EXPECT_EQ(arena.insert("x"), (Index{b.slot, 2}));
    EXPECT_EQ(arena.insert("y"), (Index{a.slot, 2}));
    EXPECT_EQ(arena.insert("z"), (Index{3, 2}));
}

// Fresh slots are written only when taken, so the free list runs through slots that do not exist
// yet: a removal in front of them and a reserve behind a removal must keep the order.
TEST(Arena, FreeSlotsKeepTheirOrderAcrossRemovalsAndReserves) {
    auto arena = Arena<std::string>::with_capacity(2);
    const Index a = arena.insert("a");
    arena.insert("b");
    arena.insert("c");  // doubles to 4: slot 3 is free
    arena.remove(a);    // free: 0, 3
    arena.reserve(2);   // free: 4, 5, 0, 3
    std::vector<std::uint32_t> slots;
    for (const char* v : {"d", "e", "f", "g", "h"}) slots.push_back(arena.insert(v).slot);
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{4, 5, 0, 3, 6}));
    EXPECT_EQ(arena.capacity(), 12u);
    EXPECT_EQ(live_slots(arena), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(arena.get_unknown_gen(7).first, nullptr);
    EXPECT_EQ(arena.get(Index{11, 0}), nullptr);
}

// Letting go of the room moves the values, not their slots: handles, free slots (written or
// reserved and unwritten) and their order all stand.
TEST(Arena, ShrinkToFitKeepsHandlesValuesAndFreeSlots) {
    auto arena = Arena<std::string>::with_capacity(2);
    const Index a = arena.insert(std::string(40, 'a'));
    const Index b = arena.insert("b");
    const Index c = arena.insert("c");  // doubles to 4: slot 3 is free
    arena.reserve(2);                   // free: 4, 5 (unwritten), 3
    arena.remove(b);                    // free: 1, 4, 5, 3
    arena.shrink_to_fit();
    EXPECT_EQ(arena.index(a), std::string(40, 'a'));
    EXPECT_EQ(arena.index(c), "c");
    EXPECT_EQ(arena.get(b), nullptr);
    EXPECT_EQ(arena.capacity(), 6u);
    std::vector<std::uint32_t> slots;
    for (const char* v : {"d", "e", "f", "g", "h"}) slots.push_back(arena.insert(v).slot);
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{1, 4, 5, 3, 6}));
    EXPECT_EQ(live_slots(arena), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(arena.index(c), "c");
}

TEST(Arena, IterationVisitsLiveSlotsInOrderAndCountsDown) {
    auto arena = Arena<std::string>::with_capacity(2);
    for (const char* s : {"a", "b", "c", "d", "e"}) arena.insert(s);
    arena.remove(Index{0, 0});
    arena.remove(Index{3, 1});  // the generation grew: slot 3 holds generation 0
    arena.remove(Index{3, 0});
    EXPECT_EQ(live_slots(arena), (std::vector<std::uint32_t>{1, 2, 4}));

    auto range = arena.iter();
    auto it = range.begin();
    EXPECT_EQ(range.size(), 3u);
    ++it;
    EXPECT_EQ(it.size(), 2u);
    EXPECT_EQ((*it).second, "c");

    for (auto [index, value] : arena.iter_mut()) value += std::to_string(index.slot);
    EXPECT_EQ(arena.index(Index{4, 0}), "e4");

    // Keys may be a store's handle type.
    for (auto [handle, value] : arena.iter<RigidBodyHandle>()) {
        static_assert(std::is_same_v<decltype(handle), RigidBodyHandle>);
        EXPECT_EQ(*arena.get(handle.index), value);
    }

    const auto [v, i] = arena.get_unknown_gen(2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, "c2");
    EXPECT_EQ(i, (Index{2, 0}));
    EXPECT_EQ(arena.get_unknown_gen(0).first, nullptr);
    EXPECT_EQ(arena.get_unknown_gen(99).first, nullptr);

    auto empty = Arena<std::string>::with_capacity(4);
    EXPECT_EQ(empty.begin(), empty.end());
}

// Reserving nothing must not make a slot that does not exist the head of the free list.
TEST(Arena, ReservingNothingKeepsTheArenaUsable) {
    auto arena = Arena<int>::with_capacity(1);
    arena.insert(1);
    arena.reserve(0);
    EXPECT_EQ(arena.capacity(), 1u);
    EXPECT_EQ(arena.insert(2), (Index{1, 0}));
    arena.reserve(3);
    EXPECT_EQ(arena.capacity(), 5u);
    EXPECT_EQ(arena.insert(3), (Index{2, 0}));
}

TEST(Arena, OwnsItsValues) {
    auto arena = Arena<std::unique_ptr<int>>::with_capacity(1);
    std::vector<Index> keys;
    for (int i = 0; i < 9; ++i) keys.push_back(arena.insert(std::make_unique<int>(i)));  // moves on growth
    auto taken = arena.remove(keys[4]);
    ASSERT_TRUE(taken);
    EXPECT_EQ(**taken, 4);
    EXPECT_EQ(**arena.get(keys[8]), 8);

    auto strings = Arena<std::string>::with_capacity(2);
    strings.insert(std::string(100, 'x'));
    const Index k = strings.insert("kept");
    auto copy = strings;
    strings.index_mut(k) = "changed";
    EXPECT_EQ(copy.index(k), "kept");
    copy = std::move(strings);
    EXPECT_EQ(copy.index(k), "changed");
}

// The 128-bit user data that bodies, colliders and joints carry keeps all its bits in a slot,
// through the moves of a growing arena and the reuse of freed slots.
TEST(Arena, WideUserDataKeepsItsBitsThroughGrowthAndReuse) {
    struct Record {
        std::uint32_t tag = 0;
        UserData data = 0;
    };
    const auto wide = [](std::uint32_t i) { return (UserData{0x0123456789ABCDEFu ^ i} << 64) | UserData{~std::uint64_t{i}}; };
    auto arena = Arena<Record>::with_capacity(1);
    std::vector<Index> kept;
    for (std::uint32_t i = 0; i < 300; ++i) {
        const Index at = arena.insert(Record{i, wide(i)});
        if (i % 3 == 0) {
            ASSERT_TRUE(arena.remove(at).has_value());
        } else {
            kept.push_back(at);
        }
    }
    for (std::uint32_t i = 0; i < 100; ++i) kept.push_back(arena.insert(Record{1000 + i, wide(1000 + i)}));
    EXPECT_EQ(arena.len(), kept.size());
    for (const Index at : kept) {
        const Record& r = arena.index(at);
        EXPECT_TRUE(r.data == wide(r.tag)) << r.tag;
    }
}

// A body-sized record behind the slot's two words fills exactly four cache lines: every slot must
// start on a line, after growth, shrinking and copying alike, or each record spans a fifth line.
TEST(Arena, RecordsOfWholeLinesSpanNoExtraLine) {
    struct Record {
        UserData data = 0;
        char rest[224] = {};
    };
    static_assert(sizeof(Record) == 240);
    const auto lines_spanned = [](const Record* r) {
        const auto first = reinterpret_cast<std::uintptr_t>(r);
        return (first + sizeof(Record) - 1) / 64 - first / 64 + 1;
    };
    const auto check = [&](const Arena<Record>& arena) {
        for (auto [index, record] : arena) EXPECT_EQ(lines_spanned(&record), 4u) << index.slot;
    };
    auto arena = Arena<Record>::with_capacity(1);
    for (int i = 0; i < 37; ++i) arena.insert(Record{});
    check(arena);
    arena.shrink_to_fit();
    check(arena);
    check(Arena<Record>(arena));
}

TEST(ArenaDeathTest, IndexingWithAStaleIndexIsFatal) {
    auto arena = Arena<int>::with_capacity(4);
    const Index a = arena.insert(1);
    arena.remove(a);
    arena.insert(2);
    EXPECT_DEATH(arena.index(a), "No element at index");
    EXPECT_DEATH(arena.index_mut(Index{7, 0}), "No element at index");
}

TEST(Handles, AreDistinctTypesComparedAndHashedByBothFields) {
    static_assert(!std::is_convertible_v<RigidBodyHandle, ColliderHandle>);
    static_assert(!std::is_convertible_v<Index, RigidBodyHandle>);
    static_assert(sizeof(ColliderHandle) == 8);

    const auto h = RigidBodyHandle::from_raw_parts(3, 7);
    EXPECT_EQ(h.into_raw_parts(), (std::pair<std::uint32_t, std::uint32_t>{3, 7}));
    EXPECT_EQ(h, RigidBodyHandle(Index{3, 7}));
    EXPECT_NE(h, RigidBodyHandle::from_raw_parts(3, 8));
    EXPECT_NE(h, RigidBodyHandle::from_raw_parts(4, 7));
    EXPECT_LT(RigidBodyHandle::from_raw_parts(3, 9), RigidBodyHandle::from_raw_parts(4, 0));

    const std::size_t expected = vistel2d::IntHasher{}(std::pair<std::uint32_t, std::uint32_t>{3, 7});
    EXPECT_EQ(std::hash<Index>{}(Index{3, 7}), expected);
    EXPECT_EQ(std::hash<RigidBodyHandle>{}(h), expected);
    EXPECT_EQ(std::hash<MultibodyJointHandle>{}(MultibodyJointHandle::from_raw_parts(3, 7)), expected);

    std::unordered_set<ColliderHandle> set;
    for (std::uint32_t slot = 0; slot < 4; ++slot)
        for (std::uint32_t generation = 0; generation < 4; ++generation)
            set.insert(ColliderHandle::from_raw_parts(slot, generation));
    set.insert(ColliderHandle::from_raw_parts(2, 2));
    EXPECT_EQ(set.size(), 16u);

    std::ostringstream text;
    text << ImpulseJointHandle::from_raw_parts(1, 2);
    EXPECT_EQ(text.str(), "ImpulseJointHandle(1, 2)");
}

// The compact optional must tell every handle a store can give, the default one and the
// largest generations included, from none, and carry both fields through.
TEST(Handles, OptionalHandleKeepsEveryReachableHandleApartFromNone) {
    static_assert(sizeof(OptionalHandle<RigidBodyHandle>) == sizeof(RigidBodyHandle));

    const OptionalHandle<RigidBodyHandle> none;
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(none.get(), std::nullopt);
    EXPECT_EQ(none, OptionalHandle<RigidBodyHandle>(std::optional<RigidBodyHandle>{}));

    const RigidBodyHandle handles[] = {RigidBodyHandle{}, RigidBodyHandle::from_raw_parts(0, UINT32_MAX),
                                       RigidBodyHandle::from_raw_parts(UINT32_MAX - 1, 0),
                                       RigidBodyHandle::from_raw_parts(5, 9)};
    for (const RigidBodyHandle h : handles) {
        const OptionalHandle<RigidBodyHandle> some = h;
        ASSERT_TRUE(some.has_value()) << h;
        EXPECT_EQ(*some, h);
        EXPECT_EQ(static_cast<std::optional<RigidBodyHandle>>(some), std::optional<RigidBodyHandle>(h));
        EXPECT_EQ(OptionalHandle<RigidBodyHandle>(std::optional<RigidBodyHandle>(h)), some);
        EXPECT_NE(some, none);
        OptionalHandle<RigidBodyHandle> reset = some;
        reset.reset();
        EXPECT_EQ(reset, none);
    }
    EXPECT_NE(OptionalHandle<RigidBodyHandle>(RigidBodyHandle::from_raw_parts(5, 9)),
              OptionalHandle<RigidBodyHandle>(RigidBodyHandle::from_raw_parts(5, 8)));
}

TEST(Coarena, EntriesBelongToOneGeneration) {
    Coarena<int> table;
    table.insert(Index{5, 2}, 50);
    EXPECT_EQ(table.len(), 6u);
    for (std::uint32_t slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(table.get(Index{slot, 0}), nullptr);
        // Vacant entries carry the largest generation, which no live index should have.
        EXPECT_NE(table.get(Index{slot, Coarena<int>::VACANT}), nullptr);
    }
    EXPECT_EQ(*table.get(Index{5, 2}), 50);
    EXPECT_EQ(table.get(Index{5, 3}), nullptr);

    // A new generation in the slot starts again from the default.
    EXPECT_EQ(table.ensure_element_exists(Index{5, 2}, 0), 50);
    int& fresh = table.ensure_element_exists(Index{5, 3}, -1);
    EXPECT_EQ(fresh, -1);
    fresh = 7;
    EXPECT_EQ(*table.get(Index{5, 3}), 7);
    EXPECT_EQ(table.ensure_element_exists(Index{8, 0}, 9), 9);
    EXPECT_EQ(table.len(), 9u);

    auto [a, b] = table.ensure_pair_exists(Index{5, 3}, Index{11, 1}, 4);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 4);
    a = 70;
    b = 110;
    EXPECT_EQ(*table.get(Index{5, 3}), 70);
    EXPECT_EQ(*table.get_mut(Index{11, 1}), 110);

    EXPECT_EQ(table.remove(Index{11, 0}, 0), std::nullopt);
    EXPECT_EQ(table.remove(Index{11, 1}, -5), 110);
    EXPECT_EQ(table.get(Index{11, 1}), nullptr);
    EXPECT_EQ(*table.get(Index{11, Coarena<int>::VACANT}), -5);
    EXPECT_EQ(table.remove(Index{11, 1}, 0), std::nullopt);
}

TEST(CoarenaDeathTest, OneSlotTwiceIsFatalWhateverTheGenerations) {
    Coarena<int> table;
    EXPECT_DEATH(table.ensure_pair_exists(Index{3, 0}, Index{3, 1}, 0),
                 "Cannot index the same object twice\\.\n  left: 3\n right: 3");
}
