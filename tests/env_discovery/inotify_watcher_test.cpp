// The recursive inotify watcher on real directories.

#include "env_discovery/inotify_watcher.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace zarvo::env_discovery;
using namespace discovery_test;

namespace {

// Collects what a watcher reports, for waits on a particular event.
class Recorder {
public:
    RecursiveWatcher::Handler handler() {
        return [this](FsNotification notification) {
            std::lock_guard guard(lock_);
            if (auto* event = std::get_if<FsEvent>(&notification)) events_.push_back(*event);
            if (std::holds_alternative<FsWatchError>(notification)) ++errors_;
            changed_.notify_all();
        };
    }

    /// Whether the watcher reports a failure (generous wait; no claim about speed).
    bool wait_for_error() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return errors_ > 0; });
    }

    /// Whether an event of `kind` for `path` arrives (generous wait; no claim about speed).
    bool wait_for(FsEventKind kind, const std::string& path) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return has(kind, path); });
    }

    bool any_below(const std::string& dir) {
        std::lock_guard guard(lock_);
        for (const auto& event : events_) {
            for (const auto& path : event.paths) {
                if (path.starts_with(dir)) return true;
            }
        }
        return false;
    }

private:
    bool has(FsEventKind kind, const std::string& path) const {
        for (const auto& event : events_) {
            if (event.kind == kind && event.paths == std::vector<std::string>{path}) return true;
        }
        return false;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<FsEvent> events_;
    int errors_ = 0;
};

// No file descriptor left to the process while it lives (every free number below the limit taken,
// the limit lowered to them), so a directory cannot be opened for listing.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    }
    ~NoFreeDescriptors() { give_back(); }

    void give_back() {
        for (int fd : taken_) ::close(fd);
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

bool eventually(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A file written after the walk of the roots began; once its event is seen the walk is over,
// since the watcher walks new roots before it reads further events.
void mark(Recorder& recorder, const std::string& dir) {
    static int count = 0;
    const std::string marker = dir + "/marker-" + std::to_string(++count);
    write_file(marker, "");
    ASSERT_TRUE(recorder.wait_for(FsEventKind::create, marker)) << marker;
}

}  // namespace

TEST(RecursiveWatcher, ReportsChangesDeepInTheTreeAndInDirectoriesMadeLater) {
    Sandbox box;
    const std::string root = box.path("root");
    fs::create_directories(root + "/a/b");
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    watcher.watch_recursive(root);
    mark(recorder, root);
    EXPECT_EQ(watcher.watched_count(), 3u);

    write_file(root + "/a/b/f.txt", "one");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/a/b/f.txt"));
    std::ofstream(root + "/a/b/f.txt", std::ios::app) << "two";
    EXPECT_TRUE(recorder.wait_for(FsEventKind::modify, root + "/a/b/f.txt"));
    fs::remove(root + "/a/b/f.txt");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::remove, root + "/a/b/f.txt"));

    fs::create_directories(root + "/new/deeper");
    ASSERT_TRUE(eventually([&] { return watcher.watched_count() == 5; }));
    write_file(root + "/new/deeper/g.py", "");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/new/deeper/g.py"));
}

TEST(RecursiveWatcher, DirectoryMovedInIsWatchedAndItsContentsReported) {
    Sandbox box;
    const std::string root = box.path("root");
    fs::create_directories(root);
    write_file(box.path("staging/pkg/sub/mod.py"), "");
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    watcher.watch_recursive(root);
    mark(recorder, root);

    fs::rename(box.path("staging/pkg"), root + "/pkg");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/pkg"));
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/pkg/sub/mod.py"));
    ASSERT_TRUE(eventually([&] { return watcher.watched_count() == 3; }));
    write_file(root + "/pkg/sub/later.py", "");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/pkg/sub/later.py"));
}

TEST(RecursiveWatcher, SubtreeMovedAwayIsForgotten) {
    Sandbox box;
    const std::string root = box.path("root");
    fs::create_directories(root + "/a/b");
    fs::create_directories(box.path("outside"));
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    watcher.watch_recursive(root);
    mark(recorder, root);
    ASSERT_EQ(watcher.watched_count(), 3u);

    fs::rename(root + "/a", box.path("outside/a"));
    EXPECT_TRUE(recorder.wait_for(FsEventKind::remove, root + "/a"));
    ASSERT_TRUE(eventually([&] { return watcher.watched_count() == 1; }));
    write_file(box.path("outside/a/b/x.py"), "");
    // Events arrive in order: once the later marker is in, the file outside would have been too.
    mark(recorder, root);
    EXPECT_FALSE(recorder.any_below(box.path("outside")));
}

TEST(RecursiveWatcher, LinksBelowARootAreNotFollowed) {
    Sandbox box;
    const std::string root = box.path("root");
    fs::create_directories(root + "/a");
    fs::create_directory_symlink(root, root + "/loop");
    fs::create_directory_symlink("..", root + "/a/up");
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    watcher.watch_recursive(root);
    mark(recorder, root);
    EXPECT_EQ(watcher.watched_count(), 2u);
}

// A lone folder, as the files tree watches an open one: its own entries made, removed and renamed
// are reported, while nothing below them is watched or reported (a large folder inside costs
// nothing); unwatched, it leaves no watch behind and reports nothing more.
TEST(RecursiveWatcher, LoneFolderReportsItsOwnEntriesAndNothingBelow) {
    Sandbox box;
    const std::string root = box.path("root");
    const std::string other = box.path("other");
    fs::create_directories(root + "/node_modules/pkg");
    fs::create_directories(other);
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    watcher.watch_folder(root);
    watcher.watch_folder(other);
    EXPECT_EQ(watcher.watched_count(), 2u);

    struct Case {
        std::string what;
        std::function<void()> act;
        std::vector<std::pair<FsEventKind, std::string>> reported;
    };
    const Case cases[] = {
        {"a file made", [&] { write_file(root + "/out.csv", "a"); }, {{FsEventKind::create, root + "/out.csv"}}},
        {"a file renamed",
         [&] { fs::rename(root + "/out.csv", root + "/renamed.csv"); },
         {{FsEventKind::remove, root + "/out.csv"}, {FsEventKind::create, root + "/renamed.csv"}}},
        {"a file removed", [&] { fs::remove(root + "/renamed.csv"); }, {{FsEventKind::remove, root + "/renamed.csv"}}},
        {"a folder made", [&] { fs::create_directory(root + "/made"); }, {{FsEventKind::create, root + "/made"}}},
    };
    for (const auto& c : cases) {
        c.act();
        for (const auto& [kind, path] : c.reported) EXPECT_TRUE(recorder.wait_for(kind, path)) << c.what;
    }

    write_file(root + "/made/inner.txt", "");
    write_file(root + "/node_modules/pkg/index.js", "");
    // Events arrive in order: once the marker is in, the files below would have been too.
    mark(recorder, other);
    EXPECT_FALSE(recorder.any_below(root + "/made/"));
    EXPECT_FALSE(recorder.any_below(root + "/node_modules/"));
    EXPECT_EQ(watcher.watched_count(), 2u);

    watcher.unwatch(root);
    EXPECT_EQ(watcher.watched_count(), 1u);
    write_file(root + "/after.txt", "");
    mark(recorder, other);
    EXPECT_FALSE(recorder.any_below(root + "/after.txt"));
    watcher.unwatch(other);
    EXPECT_EQ(watcher.watched_count(), 0u);
}

TEST(RecursiveWatcher, RootThatCannotBeWatchedFailsAtOnce) {
    Sandbox box;
    write_file(box.path("file"), "");
    fs::create_directories(box.path("real"));
    fs::create_directory_symlink(box.path("real"), box.path("link"));
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    struct Case {
        std::string path;
        std::string error;  // empty: watched
    };
    const Case cases[] = {
        {box.path("missing"), "No such file or directory (os error 2)"},
        {box.path("file"), "Not a directory (os error 20)"},
        {box.path("link"), ""},  // a root given as a link is followed
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            watcher.watch_recursive(c.path);
        } catch (const WatchError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.path;
    }
    write_file(box.path("real/through-link"), "");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, box.path("link/through-link")));
}

// A venv's "lib64" is its "lib": a tree reached under a second name is the one watched already,
// neither walked again nor reported under the other name, and one unwatch ends all of it.
TEST(RecursiveWatcher, DirectoryUnderASecondNameIsWatchedOnce) {
    Sandbox box;
    const std::string real = box.path("lib");
    fs::create_directories(real + "/python3.11/site-packages");
    fs::create_directory_symlink(real, box.path("lib64"));
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    watcher.watch_recursive(real);
    mark(recorder, real);
    watcher.watch_recursive(box.path("lib64"));
    mark(recorder, real);
    EXPECT_EQ(watcher.watched_count(), 3u);

    write_file(real + "/python3.11/site-packages/new.py", "");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, real + "/python3.11/site-packages/new.py"));
    EXPECT_FALSE(recorder.any_below(box.path("lib64")));
    watcher.unwatch(real);
    EXPECT_EQ(watcher.watched_count(), 0u);
}

// A walk that fails part-way (here: no descriptor to list a directory with) is done again once
// the failure has passed: the directories it missed are watched, and reported, since what changed
// in them meanwhile went unseen.
TEST(RecursiveWatcher, WalkCutShortIsDoneAgain) {
    Sandbox box;
    const std::string root = box.path("root");
    fs::create_directories(root + "/a/b");
    Recorder recorder;
    RecursiveWatcher watcher(recorder.handler());
    {
        NoFreeDescriptors none;
        watcher.watch_recursive(root);
        ASSERT_TRUE(recorder.wait_for_error());
    }
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/a"));
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/a/b"));
    write_file(root + "/a/b/later.py", "");
    EXPECT_TRUE(recorder.wait_for(FsEventKind::create, root + "/a/b/later.py"));
    EXPECT_EQ(watcher.watched_count(), 3u);
}

TEST(TranslateInotifyEvent, KindsOfRecords) {
    struct Case {
        std::uint32_t mask;
        FsEventKind kind;
    };
    const Case cases[] = {
        {IN_CREATE, FsEventKind::create},      {IN_CREATE | IN_ISDIR, FsEventKind::create},
        {IN_MOVED_TO, FsEventKind::create},    {IN_DELETE, FsEventKind::remove},
        {IN_DELETE_SELF, FsEventKind::remove}, {IN_MOVED_FROM | IN_ISDIR, FsEventKind::remove},
        {IN_MODIFY, FsEventKind::modify},      {IN_ATTRIB, FsEventKind::modify},
        {IN_CLOSE_WRITE, FsEventKind::modify}, {IN_ACCESS, FsEventKind::access},
        {IN_OPEN, FsEventKind::access},        {IN_CLOSE_NOWRITE, FsEventKind::access},
        {IN_MOVE_SELF, FsEventKind::other},    {IN_UNMOUNT, FsEventKind::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate_inotify_event(c.mask, "/r/x", {"/r"}), (FsEvent{c.kind, {"/r/x"}})) << c.mask;
    }
    // Events were lost: every root may have changed.
    EXPECT_EQ(translate_inotify_event(IN_Q_OVERFLOW, "", {"/r", "/s"}), (FsEvent{FsEventKind::modify, {"/r", "/s"}}));
}
