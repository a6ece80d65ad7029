#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/utils/angles.hpp"
#include "dravik2d/src/utils/bit_vector.hpp"
#include "dravik2d/src/utils/boxed_optional.hpp"
#include "dravik2d/src/utils/block_list.hpp"
#include "dravik2d/src/utils/event_channel.hpp"
#include "dravik2d/src/utils/flush_to_zero.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "dravik2d/src/utils/index_marks.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "dravik2d/src/utils/simd_ops.hpp"
#include "dravik2d/src/utils/compact_vec.hpp"
#include "dravik2d/src/utils/unordered_pair_set.hpp"

using namespace dravik2d;

namespace {

const Real NaN = std::numeric_limits<Real>::quiet_NaN();

std::uint32_t bits(Real x) { return std::bit_cast<std::uint32_t>(x); }


// A list refilled every step, one entry longer each time (after a clear, as the solver's lists are,
// or rewritten in place without one): its storage must move a few times, not every step. Its first
// sizing fits exactly, as a small world's lists hold no unused fifth; growing by a quarter from
// there, a hundredfold growth takes about 21 moves (1.25^21 ≈ 108).
TEST(GrowingList, StorageMovesRarelyAsTheListGrowsByOne) {
    const auto growing = [](std::vector<std::uint32_t>& list, std::size_t n) {
        list.clear();
        resize_growing(list, n, std::uint32_t{7});
    };
    const auto discarding = [](std::vector<std::uint32_t>& list, std::size_t n) {
        resize_discarding(list, n);
        std::fill(list.begin(), list.end(), std::uint32_t{7});
    };
    for (const auto& resize : {+growing, +discarding}) {
        std::vector<std::uint32_t> list;
        std::size_t moves = 0;
        const std::uint32_t* storage = nullptr;
        for (std::size_t n = 100; n < 10'000; ++n) {
            resize(list, n);
            ASSERT_EQ(list.size(), n);
            EXPECT_EQ(list.back(), 7u);
            if (list.data() != storage) ++moves;
            storage = list.data();
            if (n == 100) {
                EXPECT_EQ(list.capacity(), n);
            }
        }
        EXPECT_LE(moves, 22u);
    }
}

// A kept list filled a lot and then a little within each step keeps its storage; one grown once
// by a burst and then barely used lets go of it, keeping room for its recent use.
TEST(GrowingList, BurstRoomIsLetGoOnlyWhenNoRecentUseNeedsIt) {
    std::vector<std::uint32_t> list;
    BurstWatch watch;
    list.assign(5'000, 1);
    const std::uint32_t* storage = list.data();
    for (int step = 0; step < 20; ++step) {
        for (const std::size_t used : {std::size_t{5'000}, std::size_t{10}}) {
            watch.note(list, list.size(), 2048);
            list.assign(used, 1);
        }
    }
    EXPECT_EQ(list.data(), storage);

    for (int use = 0; use < 8; ++use) {
        watch.note(list, list.size(), 2048);
        list.assign(300, 1);
    }
    EXPECT_GE(list.capacity(), 300u);
    EXPECT_LE(list.capacity(), 375u);
}

// A block list grown from a few entries to many: the entries of a full block never move (their
// pages stay), only those of a last, partial block, and the runs cover exactly the first `count`
// entries in order.
TEST(BlockList, GrowsWithoutMovingFullBlocksAndRunsCoverTheEntriesInOrder) {
    BlockList<std::uint32_t, 8> list;
    list.resize_discarding(3);
    std::vector<const std::uint32_t*> kept;
    for (const std::size_t n : {3, 5, 8, 9, 17, 40, 12, 41, 47}) {
        list.resize_discarding(n);
        ASSERT_EQ(list.size(), n);
        for (std::size_t i = 0; i < n; ++i) list[i] = static_cast<std::uint32_t>(i);
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(&list[i], kept[i]) << "entry " << i << " moved at " << n;
        for (std::size_t i = kept.size(); i < n / 8 * 8; ++i) kept.push_back(&list[i]);
        std::vector<std::uint32_t> seen;
        std::as_const(list).for_each_run(n, [&](std::span<const std::uint32_t> run) {
            EXPECT_LE(run.size(), 8u);
            seen.insert(seen.end(), run.begin(), run.end());
        });
        ASSERT_EQ(seen.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], i);
    }
}

// A block store grown and shrunk an entry at a time: entries past the first block keep their
// place while they stay, and indexing, walking, walking by runs and a copy all read the entries
// in order; a run is the store's own entries, to write through.
TEST(BlockStore, EntriesPastTheFirstBlockNeverMove) {
    BlockStore<std::string, 8> store;
    std::vector<std::string> model;
    std::vector<const std::string*> places;
    const auto check = [&](const BlockStore<std::string, 8>& s) {
        ASSERT_EQ(s.size(), model.size());
        std::vector<std::string> walked;
        for (const std::string& e : s.span()) walked.push_back(e);
        EXPECT_EQ(walked, model);
        for (std::size_t i = 0; i < model.size(); ++i) EXPECT_EQ(s.span()[i], model[i]);
        std::size_t at = 0;
        s.span().for_each_run([&](std::span<const std::string> run) {
            EXPECT_FALSE(run.empty());
            EXPECT_LE(run.size(), 8u);
            for (const std::string& e : run) EXPECT_EQ(&e, &s[at++]);
        });
        EXPECT_EQ(at, model.size());
    };
    for (const std::size_t n : {3, 8, 9, 16, 17, 40, 12, 7, 0, 33}) {
        while (model.size() < n) {
            model.push_back("entry number " + std::to_string(model.size()));  // past short-string room
            store.push_back(model.back());
        }
        while (model.size() > n) {
            model.pop_back();
            store.pop_back();
        }
        places.resize(std::min(places.size(), n));
        for (std::size_t i = 8; i < places.size(); ++i) EXPECT_EQ(&store[i], places[i]) << "entry " << i << " moved at " << n;
        for (std::size_t i = places.size(); i < n; ++i) places.push_back(&store[i]);
        check(store);
    }
    store.span().for_each_run([](std::span<std::string> run) {
        for (std::string& e : run) e += " walked";
    });
    for (std::string& e : model) e += " walked";
    check(store);
    BlockStore<std::string, 8> copy = store;
    copy.back() = "changed";
    copy.push_back("one more");
    check(store);
    model.back() = "changed";
    model.push_back("one more");
    check(copy);
}

// Agrees with a vector through in-place use, the move to the heap (pushing one of its own entries
// just as it moves), shrinking, copies and moves; only a list past its room allocates.
// Every copy owns its value: a copied record written afterwards must leave the original as it was.
TEST(BoxedOptional, CopiesOwnTheirValueAndEmptinessCarriesOver) {
    BoxedOptional<int> full = 7;
    BoxedOptional<int> copy = full;
    *copy = 8;
    EXPECT_EQ(*full, 7);

    BoxedOptional<int> empty;
    copy = empty;
    EXPECT_FALSE(copy.has_value());
    copy = full;
    *full = 9;
    EXPECT_EQ(copy, 7);
    full = copy;
    full = full;
    EXPECT_EQ(full, copy);
    full = std::nullopt;
    EXPECT_FALSE(full);
    EXPECT_FALSE(full == copy);
    EXPECT_EQ(full, empty);

    BoxedOptional<int> moved = std::move(copy);
    EXPECT_EQ(moved, 7);
}

TEST(CompactVec, AgreesWithAVectorInPlaceAndOnTheHeap) {
    using Item = std::array<std::uint32_t, 4>;
    using List = CompactVec<Item, 2>;
    List list;
    std::vector<Item> model;
    const auto check = [&](const List& l, const std::vector<Item>& m) {
        ASSERT_EQ(l.size(), m.size());
        EXPECT_EQ(std::vector<Item>(l.begin(), l.end()), m);
        EXPECT_GE(l.capacity(), l.size());
    };
    const auto in_place = [](const List& l) {
        const auto* at = reinterpret_cast<const unsigned char*>(l.data());
        const auto* self = reinterpret_cast<const unsigned char*>(&l);
        return at >= self && at < self + sizeof(List);
    };
    for (std::uint32_t k = 0; k < 2; ++k) {
        list.push_back({k, k, k, k});
        model.push_back({k, k, k, k});
    }
    check(list, model);
    EXPECT_TRUE(in_place(list));
    list.push_back(list[0]);
    model.push_back(model[0]);
    check(list, model);
    EXPECT_FALSE(in_place(list));
    for (std::uint32_t k = 3; k < 20; ++k) {
        list.push_back(list.back());
        model.push_back(model.back());
        list.back()[1] = k;
        model.back()[1] = k;
    }
    check(list, model);

    List copy = list;
    copy[0][0] = 99;
    check(list, model);
    EXPECT_FALSE(copy == list);
    copy = list;
    EXPECT_TRUE(copy == list);
    const Item* storage = list.data();
    List moved = std::move(list);
    EXPECT_EQ(moved.data(), storage);
    EXPECT_TRUE(list.empty());
    check(moved, model);

    // Emptied, a heap list keeps its room, as a vector does; a small list stays in place.
    const std::size_t room = moved.capacity();
    moved.resize(1);
    model.resize(1);
    check(moved, model);
    moved.clear();
    EXPECT_EQ(moved.capacity(), room);
    moved.assign(3, Item{7, 7, 7, 7});
    check(moved, std::vector<Item>(3, Item{7, 7, 7, 7}));
    List small{Item{1, 2, 3, 4}};
    List other = small;
    other = std::move(small);
    EXPECT_TRUE(in_place(other));
    check(other, std::vector<Item>{Item{1, 2, 3, 4}});
    other.pop_back();
    EXPECT_TRUE(other.empty());
}

TEST(BitVector, EnsureLenGrowsWithClearBitsAndContainsReadsPastTheEnd) {
    BitVector bits;
    EXPECT_FALSE(bits.contains(0));
    bits.ensure_len(70);
    bits.set(69, true);
    bits.set(3, true);
    bits.ensure_len(10);
    EXPECT_EQ(bits.len(), 70u);
    EXPECT_TRUE(bits.contains(69));
    EXPECT_FALSE(bits.contains(68));
    EXPECT_FALSE(bits.contains(1000));
    bits.fill(false);
    EXPECT_FALSE(bits.contains(3));
    EXPECT_EQ(bits.len(), 70u);
    EXPECT_DEATH(bits.set(70, true), "index out of bounds: the len is 70 but the index is 70");
}

}  // namespace

TEST(BitVector, GrowsSetsAndFillsAcrossWords) {
    BitVector v;
    EXPECT_TRUE(v.is_empty());
    v.grow(3, false);
    v.grow(130, true);  // partial word, two whole words, partial word
    ASSERT_EQ(v.len(), 133u);
    for (std::size_t i = 0; i < v.len(); ++i) EXPECT_EQ(v.get(i), i >= 3) << i;
    v.set(64, false);
    v.set(1, true);
    EXPECT_FALSE(v.get(64));
    EXPECT_TRUE(v.get(1));
    EXPECT_FALSE(v.get(0));

    // Bits past the length stay clear, so equal contents compare equal however they were made.
    v.fill(true);
    EXPECT_EQ(v, BitVector(133, true));
    v.fill(false);
    EXPECT_EQ(v, BitVector(133));
    BitVector w(64, true);
    w.grow(69, false);
    w.fill(false);
    EXPECT_EQ(w, v);
}

TEST(BitVectorDeathTest, OutOfRangeIsFatal) {
    BitVector v(10);
    EXPECT_DEATH(v.get(10), "index out of bounds: the len is 10 but the index is 10");
    EXPECT_DEATH(v.set(64, true), "index out of bounds: the len is 10 but the index is 64");
}

TEST(IndexMarks, IndicesComeBackOnceEachInAscendingOrderAndTheSetEmpties) {
    IndexMarks marks;
    std::vector<std::uint32_t> out{7};  // appended to
    marks.drain_into(out);
    EXPECT_EQ(out, std::vector<std::uint32_t>{7});
    for (const std::uint32_t i : {130u, 3u, 64u, 63u, 3u, 100000u, 0u, 130u}) marks.insert(i);
    EXPECT_FALSE(marks.is_empty());
    marks.drain_into(out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{7, 0, 3, 63, 64, 130, 100000}));
    EXPECT_TRUE(marks.is_empty());
    // Nothing is left behind for the next round, wherever it falls.
    marks.insert(5);
    out.clear();
    marks.drain_into(out);
    EXPECT_EQ(out, std::vector<std::uint32_t>{5});
    // Covered inserts, with a checked one beyond the cover, come back the same way.
    marks.cover(200);
    for (const std::uint32_t i : {199u, 0u, 64u, 199u}) marks.insert_covered(i);
    marks.insert(1000);
    out.clear();
    marks.drain_into(out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 64, 199, 1000}));
    EXPECT_TRUE(marks.is_empty());
}

TEST(UnorderedPairSet, AgreesWithAnOrderedSetThroughGrowthAndBothWaysOfClearing) {
    UnorderedPairSet set;
    const std::uint32_t top = 0xFFFFFFFFu;
    // Rounds of many pairs (a full wipe) and of a few in the grown table (one by one); the pair of
    // the largest indices is the table's empty mark.
    for (const std::uint32_t count : {3000u, 5u, 40u, 2u}) {
        SCOPED_TRACE(count);
        std::set<std::pair<std::uint32_t, std::uint32_t>> reference;
        std::uint32_t state = count;
        for (std::uint32_t i = 0; i < 3 * count; ++i) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t a = state >> 22;
            const std::uint32_t b = (state >> 7) % 61u;
            const bool fresh = reference.insert({std::min(a, b), std::max(a, b)}).second;
            EXPECT_EQ(set.contains(b, a), !fresh);
            EXPECT_EQ(set.insert(i % 2 == 0 ? a : b, i % 2 == 0 ? b : a), fresh);
        }
        EXPECT_TRUE(set.insert(top, top));
        EXPECT_FALSE(set.insert(top, top));
        EXPECT_TRUE(set.insert(top, 0));
        EXPECT_FALSE(set.insert(0, top));
        EXPECT_TRUE(set.contains(top, top));
        set.clear();
        EXPECT_FALSE(set.contains(top, top));
        EXPECT_FALSE(set.contains(top, 0));
    }
    EXPECT_TRUE(set.insert(1, 2));
    EXPECT_TRUE(set.insert(top, top));
}

TEST(EventChannel, SendersOnManyThreadsReachOneReceiver) {
    auto [sender, receiver] = channel<std::pair<int, int>>();
    EXPECT_EQ(receiver.try_recv(), std::nullopt);

    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, s = sender] {
            for (int i = 0; i < PER_THREAD; ++i) EXPECT_TRUE(s.send({t, i}));
        });
    }
    // Drained while the senders run: each sender's values come out in its order.
    std::array<int, THREADS> next{};
    int received = 0;
    while (received < THREADS * PER_THREAD) {
        if (auto v = receiver.try_recv()) {
            EXPECT_EQ(v->second, next[v->first]++);
            ++received;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(EventChannel, ADroppedReceiverSwallowsEvents) {
    auto [sender, receiver] = channel<std::string>();
    EXPECT_TRUE(sender.send("kept"));
    {
        auto gone = std::move(receiver);
        EXPECT_EQ(gone.try_recv(), "kept");
        EXPECT_TRUE(sender.send("dropped with the receiver"));
    }
    EXPECT_FALSE(sender.send("nobody listens"));
}

TEST(FlushToZero, GuardFlushesDenormalsAndRestoresTheMode) {
    volatile Real tiny = 1.0e-40f;  // a denormal
    volatile Real one = 1.0f;
    volatile Real small = 1.0e-30f;
    ASSERT_NE(tiny * one, 0.0f);
    // Exceptions raised by arithmetic are no change of mode.
    std::feclearexcept(FE_ALL_EXCEPT);
    const std::uint32_t mode = floating_point_mode();
    volatile Real zero = 0.0f;
    volatile Real raised = one / zero + small * small;  // divide by zero, underflow, inexact
    static_cast<void>(raised);
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    EXPECT_EQ(floating_point_mode(), mode);
    {
        const auto guard = FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero();
#if defined(__x86_64__) || defined(__i386__)
        EXPECT_NE(floating_point_mode(), mode);
        EXPECT_EQ(tiny * one, 0.0f);            // denormal operand read as zero
        EXPECT_EQ(small * small * 1e10f, 0.0f);  // denormal result flushed
        {
            const auto nested = FlushToZeroDenormalsAreZeroFlags::flush_denormal_to_zero();
            EXPECT_EQ(tiny * one, 0.0f);
        }
        // The inner guard restores the mode it found: still flushing.
        EXPECT_EQ(tiny * one, 0.0f);
#endif
    }
    EXPECT_EQ(bits(tiny * one), bits(1.0e-40f));
    EXPECT_EQ(floating_point_mode(), mode);
}

TEST(Inv, TheTwoFormsDifferOnlyAtTheThreshold) {
    struct Case {
        Real x;
        Real inv;
        Real simd_inv;
    };
    const Case cases[] = {
        {1.0e-20f, 0.0f, 1.0e20f}, {-1.0e-20f, 0.0f, -1.0e20f}, {9.0e-21f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
        {-0.0f, 0.0f, 0.0f},       {4.0f, 0.25f, 0.25f},        {-2.0f, -0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        EXPECT_EQ(bits(inv(c.x)), bits(c.inv));
        EXPECT_EQ(bits(simd_inv(c.x)), bits(c.simd_inv));
    }
    EXPECT_TRUE(std::isnan(inv(NaN)));
    EXPECT_TRUE(std::isnan(simd_inv(NaN)));

    const auto lanes = simd_inv(SimdReal::new_(1.0e-20f, 9.0e-21f, -4.0f, NaN)).to_array();
    EXPECT_EQ(lanes[0], 1.0e20f);
    EXPECT_EQ(lanes[1], 0.0f);
    EXPECT_EQ(lanes[2], -0.25f);
    EXPECT_TRUE(std::isnan(lanes[3]));
}

TEST(Angles, SmallestDifferenceWrapsByOnePeriod) {
    EXPECT_EQ(smallest_abs_diff_between_angles(3.0f, -3.0f), 6.0f - vistel2d::TWO_PI);
    EXPECT_NEAR(smallest_abs_diff_between_angles(3.0f, -3.0f), -0.2831853f, 1e-6f);
    EXPECT_EQ(smallest_abs_diff_between_angles(0.5f, 0.25f), 0.25f);
    EXPECT_EQ(smallest_abs_diff_between_angles(-3.0f, 3.0f), -6.0f + vistel2d::TWO_PI);
    // At half a turn both have the same magnitude and the moved value wins.
    EXPECT_EQ(smallest_abs_diff_between_angles(vistel2d::PI, 0.0f), -vistel2d::PI);
    EXPECT_TRUE(std::isnan(smallest_abs_diff_between_angles(NaN, 0.0f)));

    EXPECT_EQ(smallest_abs_diff_between_sin_angles(0.9f, -0.9f), 1.8f - 2.0f);
    EXPECT_EQ(smallest_abs_diff_between_sin_angles(-0.9f, 0.9f), -1.8f + 2.0f);
    EXPECT_EQ(smallest_abs_diff_between_sin_angles(0.5f, 0.25f), 0.25f);
}

TEST(SimdOps, LaneProductsAndSigns) {
    const SimdVec2 a{SimdReal::new_(1, 2, 3, 4), SimdReal::new_(5, 6, 7, 8)};
    const SimdVec2 b{SimdReal::new_(-1, 0, 2, 1), SimdReal::new_(2, 1, -1, 0)};
    const auto cross = gcross(a, b).to_array();
    for (int i = 0; i < 4; ++i) {
        const Vec2 ai{a.x.to_array()[i], a.y.to_array()[i]};
        const Vec2 bi{b.x.to_array()[i], b.y.to_array()[i]};
        EXPECT_EQ(cross[i], ai.perp(bi)) << i;
    }
    const SimdVec2 wv = gcross(SimdReal::new_(2, -1, 0, 3), b);
    EXPECT_EQ(wv.x.to_array(), (std::array<Real, 4>{-4, 1, 0, 0}));
    EXPECT_EQ(wv.y.to_array(), (std::array<Real, 4>{-2, 0, 0, 3}));

    const auto signs = copy_sign_to(SimdReal::new_(-1, 1, -0.0f, NaN), SimdReal::new_(2, -3, 5, -0.0f)).to_array();
    EXPECT_EQ(bits(signs[0]), bits(-2.0f));
    EXPECT_EQ(bits(signs[1]), bits(3.0f));
    EXPECT_EQ(bits(signs[2]), bits(-5.0f));
    EXPECT_EQ(bits(signs[3]), bits(copy_sign_to(NaN, -0.0f)));

    EXPECT_EQ(gdot(3.0f, -2.0f), -6.0f);
    EXPECT_EQ(orthonormal_vector(Vec2{0.6f, 0.8f}), (Vec2{-0.8f, 0.6f}));
}

TEST(SelectOther, PicksTheElementThatIsNotTheGivenHandle) {
    const auto a = ColliderHandle::from_raw_parts(1, 0);
    const auto b = ColliderHandle::from_raw_parts(2, 0);
    EXPECT_EQ(select_other(std::pair{a, b}, a), b);
    EXPECT_EQ(select_other(std::pair{a, b}, b), a);
    EXPECT_EQ(select_other(std::pair{a, a}, a), a);
    const auto r = RigidBodyHandle::from_raw_parts(5, 5);
    EXPECT_EQ(select_other(std::pair{r, RigidBodyHandle::from_raw_parts(6, 0)}, RigidBodyHandle::from_raw_parts(6, 0)), r);
}
