// The active-environment watcher: the search for package directories, the throttled watch loop,
// and the state behind "watch_active_environment" on real venvs.

#include "env_discovery/active_env_watcher.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

using namespace zarvo::env_discovery;
using namespace discovery_test;

namespace zarvo::env_discovery {
void PrintTo(const LspEnvironmentChanged& payload, std::ostream* out) {
    *out << "{prefix " << payload.prefix.value_or("(none)") << ", python_path "
         << payload.python_path.value_or("(none)") << "}";
}
}  // namespace zarvo::env_discovery
using std::chrono::milliseconds;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> site_packages_of(const std::string& prefix) {
    std::vector<std::string> found;
    find_site_packages_dirs(prefix, found);
    return found;
}

// The announcements of one watch, shared with its thread, which may outlive a test's locals.
class Announcements {
public:
    static std::shared_ptr<Announcements> make() { return std::make_shared<Announcements>(); }

    static EnvironmentChangedSink sink(const std::shared_ptr<Announcements>& into) {
        return [into](const LspEnvironmentChanged& payload) {
            std::lock_guard guard(into->lock_);
            into->received_.push_back(payload);
            into->arrivals_.push_back(std::chrono::steady_clock::now());
            into->changed_.notify_all();
        };
    }

    /// Whether `count` announcements arrive (generous wait; no claim about speed).
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return received_.size() >= count; });
    }

    /// Whether no more than `count` announcements arrive until `deadline`.
    bool none_beyond(std::size_t count, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock guard(lock_);
        return !changed_.wait_until(guard, deadline, [&] { return received_.size() > count; });
    }

    /// When each announcement arrived.
    std::vector<std::chrono::steady_clock::time_point> arrivals() {
        std::lock_guard guard(lock_);
        return arrivals_;
    }

    std::vector<LspEnvironmentChanged> received() {
        std::lock_guard guard(lock_);
        return received_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<LspEnvironmentChanged> received_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

// A receiver whose queue holds what `feed` sent and whose senders are all gone, so that the loop
// ends once it has taken everything.
ChannelReceiver<FsNotification> closed_channel(const std::function<void(const ChannelSender<FsNotification>&)>& feed) {
    auto channel = make_channel<FsNotification>();
    feed(channel.first);
    return std::move(channel.second);
}

}  // namespace

TEST(FindSitePackagesDirs, LayoutsOfEnvironments) {
    Sandbox box;
    const std::string p = box.path("env");
    for (const char* dir : {"lib/python3.11/site-packages/python-nested/site-packages", "lib/pypy3.10/site-packages",
                            "lib/pypy/site-packages", "lib/site-packages", "lib/other/site-packages",
                            "lib64/python3.11/dist-packages", "Lib/site-packages", "lib/python/deeper/site-packages"}) {
        fs::create_directories(p + "/" + dir);
    }
    write_file(p + "/lib/python-file", "");
    // PyPy 3 keeps its packages in lib/pypy3.X/site-packages, as CPython does under lib/python3.X.
    EXPECT_EQ(
        sorted(site_packages_of(p)),
        sorted({p + "/lib/python3.11/site-packages", p + "/lib/pypy3.10/site-packages", p + "/lib/pypy/site-packages",
                p + "/lib/site-packages", p + "/lib64/python3.11/dist-packages", p + "/Lib/site-packages"}));
    EXPECT_TRUE(site_packages_of(box.path("nothing-here")).empty());
}

// Python's venv makes "lib64" a link to "lib" on 64-bit Linux: its packages are found once.
TEST(FindSitePackagesDirs, AVenvsLib64IsItsLib) {
    Sandbox box;
    const std::string p = box.path("venv");
    make_venv(p);
    ASSERT_TRUE(fs::is_symlink(p + "/lib64"));
    const auto found = site_packages_of(p);
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_TRUE(found.front().starts_with(p + "/lib/python")) << found.front();
    EXPECT_TRUE(found.front().ends_with("/site-packages")) << found.front();
}

TEST(FindSitePackagesDirs, LinkCycleEnds) {
    Sandbox box;
    const std::string p = box.path("env");
    fs::create_directories(p + "/lib/python3.11/site-packages");
    fs::create_directory_symlink(p + "/lib", p + "/lib/python3.11/python-loop");
    fs::create_directory_symlink(".", p + "/lib/python-self");
    EXPECT_EQ(site_packages_of(p), std::vector<std::string>{p + "/lib/python3.11/site-packages"});
}

TEST(SortedUniqueDirs, ComponentOrderWithoutDuplicates) {
    EXPECT_EQ(sorted_unique_dirs({"/a-c", "/a/b", "/a//b/", "/a/b/.", "/a"}),
              (std::vector<std::string>{"/a", "/a/b", "/a-c"}));
}

TEST(EnvironmentWatchLoop, ThrottleOverQualifyingEvents) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0{std::chrono::hours(1)};
    // One reading when the loop starts, then one per notification.
    std::deque<Clock::time_point> readings = {t0};
    auto receiver = closed_channel([&](const ChannelSender<FsNotification>& sender) {
        auto at = [&](milliseconds when, FsNotification notification) {
            readings.push_back(t0 + when);
            sender.send(std::move(notification));
        };
        const std::string site = "/env/lib/python3.11/site-packages";
        for (int i = 0; i < 10; ++i) {
            at(milliseconds(10 * i), FsEvent{FsEventKind::create, {site + "/f" + std::to_string(i)}});
        }
        // 800 ms after the first: announced, once for itself and the nine held before it.
        at(milliseconds(800), FsEvent{FsEventKind::modify, {site + "/f"}});
        at(milliseconds(900), FsEvent{FsEventKind::remove, {site + "/f"}});  // held
        // Past the window: announced, once for itself and the one held.
        at(milliseconds(1600), FsEvent{FsEventKind::remove, {"/env/lib/dist-packages/x"}});
        // Never announced, whatever the time: other kinds, other paths, watcher errors.
        at(milliseconds(2400), FsEvent{FsEventKind::access, {site + "/f"}});
        at(milliseconds(2400), FsEvent{FsEventKind::other, {site}});
        at(milliseconds(2400), FsEvent{FsEventKind::create, {"/env/lib/python3.11/site-packages-old/x"}});
        at(milliseconds(2400), FsWatchError{"read failed"});
        at(milliseconds(2500), FsEvent{FsEventKind::create, {site + "/g"}});  // announced
        // Held, then announced when the loop wakes past the window, whatever woke it.
        at(milliseconds(2600), FsEvent{FsEventKind::create, {site + "/g2"}});
        at(milliseconds(3300), FsWatchError{"read failed"});
        // Held when the watch ends: never announced.
        at(milliseconds(3400), FsEvent{FsEventKind::create, {site + "/h"}});
    });

    std::vector<LspEnvironmentChanged> announced;
    run_environment_watch_loop(
        std::move(receiver), [&](const LspEnvironmentChanged& payload) { announced.push_back(payload); }, "/env",
        std::nullopt,
        [&] {
            auto at = readings.front();
            readings.pop_front();
            return at;
        });
    EXPECT_EQ(announced, std::vector<LspEnvironmentChanged>(5, LspEnvironmentChanged{"/env", std::nullopt}));
    EXPECT_TRUE(readings.empty());
}

// A change held when the watch ends is dropped with it, and the thread ends at once rather than
// at the end of the window: joining it needs no wait, and it announced only the first change.
TEST(EnvironmentWatchLoop, EndingTheWatchDropsTheHeldChange) {
    auto channel = std::make_optional(make_channel<FsNotification>());
    auto announcements = Announcements::make();
    // The clock stands still, so the second change stays held for as long as the watch lasts.
    std::thread loop([receiver = std::move(channel->second), sink = Announcements::sink(announcements)]() mutable {
        run_environment_watch_loop(std::move(receiver), sink, "/env", std::nullopt,
                                   [] { return std::chrono::steady_clock::time_point{std::chrono::hours(1)}; });
    });
    channel->first.send(FsEvent{FsEventKind::create, {"/env/lib/site-packages/a"}});
    const bool first = announcements->wait_for(1);
    channel->first.send(FsEvent{FsEventKind::create, {"/env/lib/site-packages/b"}});
    channel.reset();  // the watch's only sender: the watch ends
    loop.join();
    EXPECT_TRUE(first);
    EXPECT_EQ(announcements->received().size(), 1u);
}

TEST(EnvironmentWatchLoop, FailedAnnouncementIsDropped) {
    auto receiver = closed_channel([](const ChannelSender<FsNotification>& sender) {
        sender.send(FsEvent{FsEventKind::create, {"/e/site-packages/x"}});
    });
    int calls = 0;
    run_environment_watch_loop(
        std::move(receiver),
        [&](const LspEnvironmentChanged&) {
            ++calls;
            throw std::runtime_error("no web view");
        },
        std::nullopt, "/e/bin/python");
    EXPECT_EQ(calls, 1);
}

class ActiveWatch : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = box.path("venv");
        make_venv(prefix, "--system-site-packages");
        site = site_packages_of(prefix);
        ASSERT_FALSE(site.empty());
        site = sorted_unique_dirs(site);
    }

    Sandbox box;
    std::string prefix;
    std::vector<std::string> site;
    ActiveEnvironmentWatcherState state;
    std::shared_ptr<Announcements> announcements = Announcements::make();
};

TEST_F(ActiveWatch, SameDirectoriesTwiceKeepTheFirstWatch) {
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    EXPECT_EQ(state.watched_dirs(), site);
    EXPECT_EQ(state.watches_made(), 1u);
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    // Only the interpreter this time, naming the same environment: still the first watch.
    state.watch(std::nullopt, prefix + "/bin/python", Announcements::sink(announcements));
    EXPECT_EQ(state.watches_made(), 1u);

    write_file(site.front() + "/touched.py", "");
    ASSERT_TRUE(announcements->wait_for(1));
    EXPECT_EQ(announcements->received().front(), (LspEnvironmentChanged{prefix, std::nullopt}));
}

TEST_F(ActiveWatch, InterpreterAloneOrBesideAnEmptyPrefixFindsTheEnvironment) {
    fs::create_directories(box.path("empty-prefix"));
    state.watch(box.path("empty-prefix"), prefix + "/bin/python", Announcements::sink(announcements));
    EXPECT_EQ(state.watched_dirs(), site);

    ActiveEnvironmentWatcherState only_python;
    only_python.watch(std::nullopt, prefix + "/bin/python", Announcements::sink(announcements));
    EXPECT_EQ(only_python.watched_dirs(), site);
    only_python.close();  // one watch announcing, so the payload below is the first state's
    write_file(site.front() + "/touched.py", "");
    ASSERT_TRUE(announcements->wait_for(1));
    EXPECT_EQ(announcements->received().front(),
              (LspEnvironmentChanged{box.path("empty-prefix"), prefix + "/bin/python"}));
}

TEST_F(ActiveWatch, NoDirectoriesClearTheWatch) {
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    ASSERT_TRUE(state.watched_dirs());
    state.watch(std::nullopt, std::nullopt, Announcements::sink(announcements));
    EXPECT_FALSE(state.watched_dirs());
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    state.watch(box.path("no-such-env"), std::nullopt, Announcements::sink(announcements));
    EXPECT_FALSE(state.watched_dirs());
    EXPECT_EQ(state.watches_made(), 2u);
}

TEST_F(ActiveWatch, DirectoryThatCannotBeWatchedLeavesThePreviousWatch) {
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    std::string error;
    try {
        state.replace_watch({site.front(), box.path("gone")}, prefix, std::nullopt, Announcements::sink(announcements));
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "watch " + box.path("gone") + ": No such file or directory (os error 2)");
    EXPECT_EQ(state.watched_dirs(), site);
    EXPECT_EQ(state.watches_made(), 1u);
    write_file(site.front() + "/still-watched.py", "");
    EXPECT_TRUE(announcements->wait_for(1));
}

TEST_F(ActiveWatch, RealPipInstallIsAnnounced) {
    const std::string wheel = build_local_wheel("zarvo_fixture_pkg", box.path("build"));
    state.watch(prefix, prefix + "/bin/python", Announcements::sink(announcements));
    run_or_fail("'" + prefix + "/bin/python' -m pip install --no-index -q '" + wheel + "'");
    ASSERT_TRUE(announcements->wait_for(1));
    EXPECT_EQ(announcements->received().front(), (LspEnvironmentChanged{prefix, prefix + "/bin/python"}));
}

// The last files of an install come within the window of the announcement of its first ones: they
// are announced once more when that window has passed.
TEST_F(ActiveWatch, ChangeWithinTheWindowIsAnnouncedWhenItEnds) {
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    const auto before = std::chrono::steady_clock::now();
    write_file(site.front() + "/first.py", "");
    ASSERT_TRUE(announcements->wait_for(1));
    write_file(site.front() + "/last.dist-info", "");
    ASSERT_TRUE(announcements->wait_for(2));
    // The first announcement came after `before`, and the second a whole window after the first.
    EXPECT_GE(announcements->arrivals().back() - before, watch_debounce);
    EXPECT_EQ(announcements->received().back(), (LspEnvironmentChanged{prefix, std::nullopt}));
}

TEST_F(ActiveWatch, SingleChangeIsAnnouncedOnce) {
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    write_file(site.front() + "/only.py", "");  // empty: one creation, no modification
    ASSERT_TRUE(announcements->wait_for(1));
    // A second announcement could only come at the end of the window; a little past it, none has.
    EXPECT_TRUE(announcements->none_beyond(1, announcements->arrivals().front() + watch_debounce + milliseconds(500)));
}

// A change held for the end of the window goes with the watch when it stops or is replaced.
TEST_F(ActiveWatch, EndedWatchAnnouncesNothingMore) {
    struct Case {
        const char* name;
        std::function<void(ActiveEnvironmentWatcherState&, const std::string& other)> end;
    };
    const std::vector<Case> cases = {
        {"stopped",
         [](ActiveEnvironmentWatcherState& s, const std::string&) {
             s.watch(std::nullopt, std::nullopt, Announcements::sink(Announcements::make()));
         }},
        {"replaced",
         [](ActiveEnvironmentWatcherState& s, const std::string& other) {
             s.watch(other, std::nullopt, Announcements::sink(Announcements::make()));
         }},
    };
    const std::string other = box.path("other");
    fs::create_directories(other + "/lib/python3.11/site-packages");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActiveEnvironmentWatcherState watching;
        auto ended = Announcements::make();
        watching.watch(prefix, std::nullopt, Announcements::sink(ended));
        write_file(site.front() + "/" + c.name + "-a.py", "");
        ASSERT_TRUE(ended->wait_for(1));
        write_file(site.front() + "/" + c.name + "-b.py", "");
        c.end(watching, other);
        // The held change would be announced at the end of the window; a little past it, none was.
        EXPECT_TRUE(ended->none_beyond(1, ended->arrivals().front() + watch_debounce + milliseconds(500)));
        watching.close();
    }
}

TEST_F(ActiveWatch, NothingIsAnnouncedAfterClose) {
    state.watch(prefix, std::nullopt, Announcements::sink(announcements));
    state.close();
    EXPECT_FALSE(state.watched_dirs());
}

// An environment rebuilt at the same place has the same package directories by path but not the
// directories watched before: a call naming it again must watch the new ones.
TEST(ActiveWatchOfARebuiltEnvironment, TheNewDirectoriesAreWatched) {
    struct Case {
        const char* name;
        std::function<void(const std::string& prefix, const std::string& site)> rebuild;
    };
    const std::vector<Case> cases = {
        {"removed and made again",
         [](const std::string& prefix, const std::string& site) {
             fs::remove_all(prefix);
             fs::create_directories(site);
         }},
        {"package directory moved aside and made again",
         [](const std::string&, const std::string& site) {
             fs::rename(site, site + ".old");
             fs::create_directories(site);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const std::string prefix = box.path("env");
        const std::string site = prefix + "/lib/python3.11/site-packages";
        fs::create_directories(site);
        ActiveEnvironmentWatcherState state;
        auto before = Announcements::make();
        state.watch(prefix, std::nullopt, Announcements::sink(before));
        write_file(site + "/first.py", "");
        ASSERT_TRUE(before->wait_for(1));

        c.rebuild(prefix, site);
        auto after = Announcements::make();
        state.watch(prefix, std::nullopt, Announcements::sink(after));
        EXPECT_EQ(state.watched_dirs(), std::vector<std::string>{site});
        write_file(site + "/second.py", "");
        EXPECT_TRUE(after->wait_for(1));
        state.close();
    }
}

// The active environment removed (or moved aside) and made again at its place, as by
// `rm -rf .venv; python3 -m venv .venv`: its return is announced, and, once the frontend names it
// again in answer, so are the installs into it. The frontend names the environment again after
// each announcement; it may do so between the removal and the new environment, or not.
TEST(ActiveWatchOfARecreatedEnvironment, ItsReturnAndTheInstallsIntoItAreAnnounced) {
    struct Case {
        const char* name;
        bool moved_aside;
        bool named_while_gone;
    };
    const Case cases[] = {
        {"removed, named again while gone", false, true},
        {"removed and made again at once", false, false},
        {"moved aside, named again while gone", true, true},
        {"moved aside and made again at once", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const std::string prefix = box.path("project/.venv");
        const std::string python = prefix + "/bin/python";
        make_venv(prefix);
        ActiveEnvironmentWatcherState state;
        auto first = Announcements::make();
        state.watch(prefix, python, Announcements::sink(first));

        if (c.moved_aside) {
            fs::rename(prefix, box.path("aside"));
        } else {
            fs::remove_all(prefix);
        }
        ASSERT_TRUE(first->wait_for(1));
        if (c.named_while_gone) state.watch(prefix, python, Announcements::sink(Announcements::make()));

        make_venv(prefix);
        ASSERT_TRUE(first->wait_for(2));
        EXPECT_EQ(first->received().back(), (LspEnvironmentChanged{prefix, python}));

        auto installs = Announcements::make();
        state.watch(prefix, python, Announcements::sink(installs));
        const auto site = site_packages_of(prefix);
        EXPECT_EQ(state.watched_dirs(), site);
        ASSERT_FALSE(site.empty());
        write_file(site.front() + "/installed.py", "");
        EXPECT_TRUE(installs->wait_for(1));
        state.close();
    }
}

namespace {

// Set once, waited for by the test.
class Flag {
public:
    void set() {
        std::lock_guard guard(lock_);
        set_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return set_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Sets its flag when the last copy of the sink holding it is gone: when the thread of its watch has ended.
struct SetWhenDropped {
    std::shared_ptr<Flag> flag;
    ~SetWhenDropped() { flag->set(); }
};

// A clock that reads the same time until it is read a third time (the watcher thread holding a
// second change), waits there until let go, and from then on reads a whole second later.
class HeldClock {
public:
    std::chrono::steady_clock::time_point read() {
        std::unique_lock guard(lock_);
        ++readings_;
        changed_.notify_all();
        if (readings_ >= 3) changed_.wait(guard, [&] { return released_; });
        return t0_ + (released_ ? std::chrono::seconds(1) : std::chrono::seconds(0));
    }
    bool wait_for_held() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return readings_ >= 3; });
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int readings_ = 0;
    bool released_ = false;
    const std::chrono::steady_clock::time_point t0_{std::chrono::hours(1)};
};

}  // namespace

// A change that the watcher thread had in hand when its watch was replaced is not announced once
// the call naming the other environment has returned: the frontend would take it for a change of
// the environment now active.
TEST(ActiveWatchReplaced, ChangesOfTheOldEnvironmentAreNotAnnouncedAfterwards) {
    Sandbox box;
    const std::string old_env = box.path("old");
    const std::string new_env = box.path("new");
    for (const auto& env : {old_env, new_env}) fs::create_directories(env + "/lib/python3.11/site-packages");
    auto clock = std::make_shared<HeldClock>();
    ActiveEnvironmentWatcherState state([clock] { return clock->read(); });

    auto old_announcements = Announcements::make();
    auto old_thread_ended = std::make_shared<Flag>();
    {
        auto dropped = std::make_shared<SetWhenDropped>(old_thread_ended);
        auto sink = Announcements::sink(old_announcements);
        state.watch(old_env, std::nullopt, [dropped, sink](const LspEnvironmentChanged& payload) { sink(payload); });
    }
    write_file(old_env + "/lib/python3.11/site-packages/first.py", "");
    ASSERT_TRUE(old_announcements->wait_for(1));
    write_file(old_env + "/lib/python3.11/site-packages/second.py", "");
    ASSERT_TRUE(clock->wait_for_held());  // the old thread holds the second change, a window later

    auto new_announcements = Announcements::make();
    state.watch(new_env, std::nullopt, Announcements::sink(new_announcements));
    clock->release();
    ASSERT_TRUE(old_thread_ended->wait());
    EXPECT_EQ(old_announcements->received(), (std::vector<LspEnvironmentChanged>{{old_env, std::nullopt}}));

    write_file(new_env + "/lib/python3.11/site-packages/installed.py", "");
    ASSERT_TRUE(new_announcements->wait_for(1));
    EXPECT_EQ(new_announcements->received().front(), (LspEnvironmentChanged{new_env, std::nullopt}));
    state.close();
}

namespace {

// This thread alone reads and lists only what its file modes allow, as a user who is not root:
// the watches a call sets up are added on the calling thread, and the threads it starts inherit
// the same limits. Without those privileges to begin with, nothing changes.
class ThreadHonoursFileModes {
public:
    ThreadHonoursFileModes() {
        EXPECT_EQ(::syscall(SYS_capget, &header_, saved_), 0);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        EXPECT_EQ(::syscall(SYS_capset, &header_, reduced), 0);
    }
    ~ThreadHonoursFileModes() { ::syscall(SYS_capset, &header_, saved_); }
    ThreadHonoursFileModes(const ThreadHonoursFileModes&) = delete;
    ThreadHonoursFileModes& operator=(const ThreadHonoursFileModes&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

}  // namespace

// The folder holding an environment is watched only to see the environment made again; one that
// cannot be watched (a shared parent of mode 0711 that the user may pass through but not read, or a
// folder moved away between its listing and its watch) costs that alone, not the watch of the
// packages themselves.
TEST(ActiveWatchInAFolderThatCannotBeWatched, ThePackagesAreWatchedAllTheSame) {
    struct Case {
        const char* name;
        bool unreadable;  // else moved away once listed
        const char* system_error;
    };
    for (const Case c : {Case{"not ours to read", true, "Permission denied (os error 13)"},
                         Case{"moved away once listed", false, "No such file or directory (os error 2)"}}) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const std::string folder = box.path("shared");
        const std::string moved = box.path("moved");
        const std::string prefix = folder + "/env";
        make_venv(prefix);
        const auto site = sorted_unique_dirs(site_packages_of(prefix));
        ASSERT_FALSE(site.empty());
        ActiveEnvironmentWatcherState::Hooks hooks;
        if (c.unreadable) {
            fs::permissions(folder, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
        } else {
            hooks.before_folder_watch = [&](const std::string& listed) {
                if (listed == folder) fs::rename(folder, moved);
            };
        }

        ActiveEnvironmentWatcherState state(std::chrono::steady_clock::now, hooks);
        auto announcements = Announcements::make();
        std::string error;
        testing::internal::CaptureStderr();
        {
            std::optional<ThreadHonoursFileModes> as_a_user;
            if (c.unreadable) as_a_user.emplace();
            try {
                state.watch(prefix, prefix + "/bin/python", Announcements::sink(announcements));
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        const std::string logged = testing::internal::GetCapturedStderr();
        if (c.unreadable) fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(error, "");
        ASSERT_EQ(state.watched_dirs(), site);
        EXPECT_EQ(logged, "zarvo: an environment removed and made again goes unseen, its folder cannot be watched: " +
                              folder + ": " + c.system_error + "\n");
        // The watches of the package directories went with them wherever their folder went.
        const std::string now_site = (c.unreadable ? folder : moved) + site.front().substr(folder.size());
        write_file(now_site + "/installed.py", "");
        ASSERT_TRUE(announcements->wait_for(1));
        EXPECT_EQ(announcements->received().front(), (LspEnvironmentChanged{prefix, prefix + "/bin/python"}));
        state.close();
    }
}

namespace {

// How many inotify watches this process holds on the directory at `path`, over all its inotify
// descriptors: the kernel lists each watch as one "inotify wd:" line naming the watched inode.
int inotify_watches_on(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    char inode[32];
    std::snprintf(inode, sizeof inode, " ino:%llx ", static_cast<unsigned long long>(info.st_ino));
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("inotify wd:") && line.find(inode) != std::string::npos) ++count;
        }
    }
    return count;
}

}  // namespace

// The page names the same environment again on every switch between documents that use it: the
// watch stays as it is, one inotify watch per directory, none dropped and made again.
TEST_F(ActiveWatch, SameEnvironmentNamedAgainKeepsItsWatches) {
    const std::string package = site.front() + "/pkg/sub";
    fs::create_directories(package);
    state.watch(prefix, prefix + "/bin/python", Announcements::sink(announcements));
    // Its thread walks the tree below the package directory before it reads any change, so once a
    // change is announced the walk is over.
    write_file(site.front() + "/walked.py", "");
    ASSERT_TRUE(announcements->wait_for(1));
    for (int i = 0; i < 2; ++i) state.watch(prefix, prefix + "/bin/python", Announcements::sink(announcements));
    EXPECT_EQ(state.watches_made(), 1u);
    EXPECT_EQ(inotify_watches_on(site.front()), 1);
    EXPECT_EQ(inotify_watches_on(package), 1);
}

// Stopping a watch of a large package tree joins its thread and drops thousands of inotify watches:
// that is no work for the call that replaces or ends the watch, which is the page's to wait for.
TEST(ActiveWatchReplaced, TheOldWatchStopsWhileTheCallHasAnswered) {
    struct Case {
        const char* name;
        bool replaced;  // else ended by a call naming no environment
    };
    for (const Case c : {Case{"replaced", true}, Case{"ended", false}}) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const std::string old_site = box.path("old/lib/python3.11/site-packages");
        const std::string new_env = box.path("new");
        fs::create_directories(old_site);
        fs::create_directories(new_env + "/lib/python3.11/site-packages");
        // The old watch's stop is held until the call has answered, or for a minute at most.
        auto answered = std::make_shared<Flag>();
        auto stopped = std::make_shared<Flag>();
        auto stopped_after_answer = std::make_shared<std::atomic<bool>>(false);
        ActiveEnvironmentWatcherState::Hooks hooks;
        hooks.watch_stopped = [answered, stopped, stopped_after_answer] {
            *stopped_after_answer = answered->wait();
            stopped->set();
        };
        ActiveEnvironmentWatcherState state(std::chrono::steady_clock::now, hooks);
        state.watch(box.path("old"), std::nullopt, Announcements::sink(Announcements::make()));
        ASSERT_EQ(inotify_watches_on(old_site), 1);

        state.watch(c.replaced ? std::optional<std::string>(new_env) : std::nullopt, std::nullopt,
                    Announcements::sink(Announcements::make()));
        answered->set();
        ASSERT_TRUE(stopped->wait());
        EXPECT_TRUE(*stopped_after_answer);
        EXPECT_EQ(inotify_watches_on(old_site), 0);
        EXPECT_EQ(state.watched_dirs().has_value(), c.replaced);
        state.close();
    }
}
