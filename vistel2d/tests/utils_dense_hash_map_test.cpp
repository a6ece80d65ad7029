/*
 * Checks DenseHashMap in two ways. The first test pins the iteration order after inserts, an
 * overwrite and swap-removals, then checks that clear() empties the table. The second runs 200,000
 * random inserts and removals, comparing the map against std::map as a reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "vistel2d/src/utils/dense_hash_map.hpp"

using namespace vistel2d;

// Iteration follows insertion, a removal moving the last entry into the hole.
TEST(DenseHashMap, IteratesInInsertionOrderWithSwapRemoval) {
    DenseHashMap<std::uint32_t, int> map;
    // Keys 7, 3, 11, 5 go in with value k·10; re-assigning key 3 on the next line changes its
    // value but not its slot.
    for (std::uint32_t k : {7u, 3u, 11u, 5u}) map.insert_or_assign(k, static_cast<int>(k) * 10);
    map.insert_or_assign(3u, 31);
    // Removing 7 from slot 0 moves the last entry (5, 50) into that slot, giving 5, 3, 11;
    // removing it again yields nullopt.
    EXPECT_EQ(map.remove(7u), 70);
    EXPECT_EQ(map.remove(7u), std::nullopt);
    std::vector<std::pair<std::uint32_t, int>> seen(map.begin(), map.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, int>>{{5, 50}, {3, 31}, {11, 110}}));
    // On an existing key, try_emplace returns the stored value's pointer and false, and leaves 110
    // in place.
    EXPECT_EQ(map.try_emplace(11u, 0), (std::pair{map.get(11u), false}));
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.get(5u), nullptr);

    // Clearing a few entries out of a large table leaves no key behind.
    for (std::uint32_t k = 0; k < 1000; ++k) map.insert_or_assign(k * 7919u, 1);
    // Only 5 of 1000 scattered keys remain when clear() runs, and no removed or cleared key may
    // still be found afterwards.
    for (std::uint32_t k = 0; k < 995; ++k) map.remove(k * 7919u);
    map.clear();
    for (std::uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(map.get(k * 7919u), nullptr);
    map.insert_or_assign(999u * 7919u, 2);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(*map.get(999u * 7919u), 2);
}

// Random inserts and removals with colliding keys, against std::map.
TEST(DenseHashMap, AgreesWithAnOrderedMap) {
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    DenseHashMap<Key, std::uint32_t> map;
    std::map<Key, std::uint32_t> reference;
    std::mt19937 rng(7);
    for (int step = 0; step < 200'000; ++step) {
        // Only 64·64 distinct keys exist, so most steps hit an existing entry, either overwriting
        // it or removing it.
        const Key key{rng() % 64, (rng() % 64) << 20};
        if (rng() % 3 == 0) {
            const auto want = reference.count(key) ? std::optional{reference[key]} : std::nullopt;
            reference.erase(key);
            ASSERT_EQ(map.remove(key), want);
        } else {
            const std::uint32_t v = rng();
            reference[key] = v;
            map.insert_or_assign(key, v);
        }
        // Every 997 steps the whole content is compared; sorting is needed because the map
        // iterates in insertion-and-swap order, not key order.
        if (step % 997 == 0) {
            ASSERT_EQ(map.size(), reference.size());
            for (const auto& [k, v] : reference) ASSERT_EQ(*map.get(k), v);
            std::vector<std::pair<Key, std::uint32_t>> entries(map.begin(), map.end());
            std::sort(entries.begin(), entries.end());
            ASSERT_EQ(entries, (std::vector<std::pair<Key, std::uint32_t>>(reference.begin(), reference.end())));
        }
    }
}

