// The page's folder watches on real folders: bursts told as a few notices, and a folder that two
// watches name watched once, until the last of them ends.

#include "host/folder_watches.hpp"
#include "runtime/runtime.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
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

    /// Whether a notice naming `folder` is given after `time` (generous wait; no claim about speed).
    bool wait_for_one_naming(const std::string& folder, Clock::time_point time) {
        std::unique_lock guard(lock_);
        return arrived_.wait_for(guard, 30s, [&] {
            return std::any_of(given_.begin(), given_.end(), [&](const auto& notice) {
                return notice.first > time && std::ranges::find(notice.second, folder) != notice.second.end();
            });
        });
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

// Two empty folders side by side.
struct TwoFolders {
    zarvo::testing::TemporaryDirectory work;
    std::string a = (work.path() / "a").string();
    std::string b = (work.path() / "b").string();
    TwoFolders() {
        fs::create_directories(a);
        fs::create_directories(b);
    }
};

// A cell writing a thousand files: the page is told at most once per quiet period while the
// changes keep coming, and once more after the last of them, so its listing ends up current.
TEST(FolderWatches, ABurstOfChangesIsToldOncePerQuietPeriod) {
    zarvo::testing::TemporaryDirectory work;
    const std::string dir = work.path().string();
    zarvo::runtime::Runtime runtime(1, 1);
    FolderWatches watches(runtime.executor(), 200ms);
    Notices notices;
    watches.watch({{"/as/named", dir}}, notices.notify(), &notices);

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
    const TwoFolders folders;
    const std::string& a = folders.a;
    const std::string& b = folders.b;
    zarvo::runtime::Runtime runtime(1, 1);
    FolderWatches watches(runtime.executor(), 200ms);
    Notices first;
    Notices second;
    const auto one = watches.watch({{a, a}, {b, b}}, first.notify(), &first);
    const auto two = watches.watch({{"/link/to/a", a}}, second.notify(), &second);
    EXPECT_EQ(watches.watched_count(), 2u);

    EXPECT_TRUE(watches.unwatch(one));
    EXPECT_EQ(watches.watched_count(), 1u);
    const auto before = Clock::now();
    std::ofstream(fs::path(a) / "new.txt") << "";
    ASSERT_TRUE(second.wait_for_one_after(before));
    EXPECT_EQ(second.given().back().second, std::vector<std::string>{"/link/to/a"});
    EXPECT_TRUE(first.given().empty());

    EXPECT_TRUE(watches.unwatch(two));
    EXPECT_FALSE(watches.unwatch(two));
    EXPECT_EQ(watches.watched_count(), 0u);
}

// An open folder that another program removes and makes again, or replaces with another moved
// onto its name, is a new directory: the tree keeps following it, so a file made in it later is
// told of like any other.
TEST(FolderWatches, AFolderMadeAgainIsStillWatched) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path& folder)>>> cases = {
        {"removed and made again",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             fs::create_directory(folder);
         }},
        {"another moved onto its name",
         [](const fs::path& folder) {
             fs::rename(folder, folder.parent_path() / "kept");
             const fs::path elsewhere = folder.parent_path().parent_path() / "elsewhere";
             fs::create_directory(elsewhere);
             fs::rename(elsewhere, folder);
         }},
    };
    for (const auto& [name, make_again] : cases) {
        SCOPED_TRACE(name);
        zarvo::testing::TemporaryDirectory work;
        const fs::path parent = work.path() / "project";
        const fs::path data = parent / "data";
        fs::create_directories(data);
        zarvo::runtime::Runtime runtime(1, 1);
        FolderWatches watches(runtime.executor(), 20ms);
        Notices notices;
        watches.watch({{"project", parent.string()}, {"project/data", data.string()}}, notices.notify(), &notices);

        make_again(data);
        const auto made = Clock::now();
        std::ofstream(data / "x") << "";
        ASSERT_TRUE(notices.wait_for_one_naming("project/data", made));
        EXPECT_EQ(watches.watched_count(), 2u);
    }
}

// The open folder itself removed and made again by another program: nothing watched its parent,
// yet the tree follows the new folder, whether it came back before or after the old one's end
// was read; once it is followed, only it is watched. The folder is empty when it goes, so no
// notice of its old entries can pass for one of the new.
TEST(FolderWatches, TheOpenFolderMadeAgainIsStillWatched) {
    zarvo::testing::TemporaryDirectory work;
    const fs::path open = work.path() / "project";
    fs::create_directories(open);
    zarvo::runtime::Runtime runtime(1, 1);
    FolderWatches watches(runtime.executor(), 20ms);
    Notices notices;
    watches.watch({{"project", open.string()}}, notices.notify(), &notices);

    fs::remove(open);
    fs::create_directory(open);
    const auto made = Clock::now();
    std::ofstream(open / "x") << "";
    ASSERT_TRUE(notices.wait_for_one_naming("project", made));
    EXPECT_EQ(watches.watched_count(), 1u);
    watches.end_page(&notices);
    EXPECT_EQ(watches.watched_count(), 0u);
}

// A page lost abruptly never unwatches: its watches end with it, the folders another page still
// watches stay watched for that page alone, and with the last page gone no watch is left.
TEST(FolderWatches, AGonePageLeavesNoWatchBehind) {
    const TwoFolders folders;
    zarvo::runtime::Runtime runtime(1, 1);
    FolderWatches watches(runtime.executor(), 20ms);
    Notices lost;
    Notices staying;
    for (const auto& folder : {folders.a, folders.b}) watches.watch({{folder, folder}}, lost.notify(), &lost);
    watches.watch({{folders.a, folders.a}}, staying.notify(), &staying);
    EXPECT_EQ(watches.watched_count(), 2u);

    watches.end_page(&lost);
    EXPECT_EQ(watches.watched_count(), 1u);
    const auto before = Clock::now();
    std::ofstream(fs::path(folders.b) / "new.txt") << "";
    std::ofstream(fs::path(folders.a) / "new.txt") << "";
    ASSERT_TRUE(staying.wait_for_one_naming(folders.a, before));
    EXPECT_TRUE(lost.given().empty());

    watches.end_page(&lost);
    watches.end_page(&staying);
    EXPECT_EQ(watches.watched_count(), 0u);
}

}  // namespace
