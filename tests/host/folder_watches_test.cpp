// The page's folder watches on real folders: bursts told as a few notices, and a folder that two
// watches name watched once, until the last of them ends.

#include "host/folder_watches.hpp"
#include "runtime/runtime.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarvo::host::FolderWatches;
using Clock = std::chrono::steady_clock;

// The notices of one watch, with when each was given.
class Notices {
public:
    FolderWatches::Notify notify() {
        return [this](std::vector<std::string> folders) {
            std::lock_guard guard(lock_);
            given_.push_back({Clock::now(), std::move(folders)});
            arrived_.notify_all();
            return true;
        };
    }

    /// Whether a notice is given after `time` (generous wait; no claim about speed).
    bool wait_for_one_after(Clock::time_point time) {
        std::unique_lock guard(lock_);
        return arrived_.wait_for(guard, 30s, [&] { return !given_.empty() && given_.back().first > time; });
    }

    std::vector<std::pair<Clock::time_point, std::vector<std::string>>> given() {
        std::lock_guard guard(lock_);
        return given_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::pair<Clock::time_point, std::vector<std::string>>> given_;
};

// A cell writing a thousand files: the page is told at most once per quiet period while the
// changes keep coming, and once more after the last of them, so its listing ends up current.
TEST(FolderWatches, ABurstOfChangesIsToldOncePerQuietPeriod) {
    zarvo::testing::TemporaryDirectory work;
    const std::string dir = work.path().string();
    zarvo::runtime::Runtime runtime(1, 1);
    FolderWatches watches(runtime.executor(), 200ms);
    Notices notices;
    watches.watch({{"/as/named", dir}}, notices.notify());

    for (int i = 0; i < 1000; ++i) std::ofstream(work.path() / ("out-" + std::to_string(i) + ".csv")) << i;
    const auto written = Clock::now();
    ASSERT_TRUE(notices.wait_for_one_after(written));

    const auto given = notices.given();
    EXPECT_LT(given.size(), 1000u / 10);
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(given[i].second, std::vector<std::string>{"/as/named"}) << i;
        if (i > 0) {
            EXPECT_GE(given[i].first - given[i - 1].first, 200ms) << i;
        }
    }
}

// Two open folders may be one (a link to a folder beside it): it stays watched while a watch
// names it, and with the last watch ended no watch is left.
TEST(FolderWatches, AFolderIsWatchedOnceWhileAnyWatchNamesIt) {
    zarvo::testing::TemporaryDirectory work;
    fs::create_directories(work.path() / "a");
    fs::create_directories(work.path() / "b");
    const std::string a = (work.path() / "a").string();
    const std::string b = (work.path() / "b").string();
    zarvo::runtime::Runtime runtime(1, 1);
    FolderWatches watches(runtime.executor(), 200ms);
    Notices first;
    Notices second;
    const auto one = watches.watch({{a, a}, {b, b}}, first.notify());
    const auto two = watches.watch({{"/link/to/a", a}}, second.notify());
    EXPECT_EQ(watches.watched_count(), 2u);

    EXPECT_TRUE(watches.unwatch(one));
    EXPECT_EQ(watches.watched_count(), 1u);
    const auto before = Clock::now();
    std::ofstream(work.path() / "a" / "new.txt") << "";
    ASSERT_TRUE(second.wait_for_one_after(before));
    EXPECT_EQ(second.given().back().second, std::vector<std::string>{"/link/to/a"});
    EXPECT_TRUE(first.given().empty());

    EXPECT_TRUE(watches.unwatch(two));
    EXPECT_FALSE(watches.unwatch(two));
    EXPECT_EQ(watches.watched_count(), 0u);
}

}  // namespace
