/*
 * Checks the map's single-key operations on one thread, then uses it from many threads with no
 * lock of the tests' own. The concurrent tests choose keys whose final state can be computed
 * whatever the interleaving, and compare with it after joining the writers.
 */
#include "runtime/sharded_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace zarvo::runtime {
namespace {

TEST(ShardedMap, SingleKeyOperations) {
    ShardedMap<std::string, std::shared_ptr<int>> map(4);
    EXPECT_TRUE(map.insert("a", std::make_shared<int>(1)));
    EXPECT_FALSE(map.insert("a", std::make_shared<int>(2))) << "insert keeps the first value";
    EXPECT_EQ(**map.get("a"), 1);
    auto replaced = map.insert_or_assign("a", std::make_shared<int>(3));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(**replaced, 1);
    EXPECT_FALSE(map.insert_or_assign("b", std::make_shared<int>(4)).has_value());
    EXPECT_TRUE(map.contains("b"));
    EXPECT_EQ(map.size(), 2u);
    auto removed = map.remove("a");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(**removed, 3);
    EXPECT_FALSE(map.remove("a").has_value());
    EXPECT_FALSE(map.get("a").has_value());
    EXPECT_EQ(map.size(), 1u);
    map.clear();
    EXPECT_TRUE(map.empty());
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_THROW((ShardedMap<int, int>(0)), std::invalid_argument);
}

TEST(ShardedMap, ConcurrentWritersAndReaders) {
    constexpr int writers = 8;
    constexpr int per_writer = 1000;
    ShardedMap<int, int> map(8);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            // The number of values changes from pass to pass, so the reader can check only that
            // each is one that could have been stored.
            for (int v : map.values()) EXPECT_GE(v, 0);
            (void)map.size();
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < per_writer; ++i) {
                // Each writer owns a separate range, for example 2000 to 2999 for w = 2, so no
                // other thread can disturb its insert and remove pairs.
                const int key = w * per_writer + i;
                map.insert(key, key);
                if (i % 2 == 1) {
                    EXPECT_EQ(map.remove(key), key);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    // The reader loops until this is set, so it overlaps the writers' whole run; joining it
    // earlier would hang.
    stop = true;
    reader.join();
    EXPECT_EQ(map.size(), static_cast<std::size_t>(writers * per_writer / 2));
    auto values = map.values();
    std::sort(values.begin(), values.end());
    // Odd keys were removed, which leaves 0, 2, 4 up to 7998: 4000 values, with 2 * i at sorted
    // position i.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], static_cast<int>(2 * i));
}

TEST(ShardedMap, ConcurrentRemovalsHandEachValueOutOnce) {
    constexpr int keys = 2000;
    ShardedMap<int, int> map;
    for (int k = 0; k < keys; ++k) map.insert(k, k);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < keys; ++k) {
                // This tests whether a value was handed out, not the value itself, so key 0 with
                // its value 0 counts too. Six threads make 12000 attempts, of which exactly 2000
                // may succeed.
                if (map.remove(k)) ++taken;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken, keys);
    EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace zarvo::runtime
