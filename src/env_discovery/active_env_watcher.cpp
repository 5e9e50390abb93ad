#include "env_discovery/active_env_watcher.hpp"

#include "env_discovery/paths.hpp"
#include "runtime/thread.hpp"
#include "wire/utf8.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace zarvo::env_discovery {
namespace {

bool names_package_dir(std::string_view name) { return name == "site-packages" || name == "dist-packages"; }

bool names_any(const std::string& path, const std::vector<std::string>& dirs) {
    return std::any_of(dirs.begin(), dirs.end(), [&](const std::string& dir) { return same_components(path, dir); });
}

bool qualifies(const FsEvent& event, const std::vector<std::string>& environments) {
    if (event.kind != FsEventKind::create && event.kind != FsEventKind::modify && event.kind != FsEventKind::remove) {
        return false;
    }
    return std::any_of(event.paths.begin(), event.paths.end(), [&](const std::string& path) {
        if (names_any(path, environments)) return true;
        const auto parts = path_components(path);
        return std::any_of(parts.begin(), parts.end(),
                           [](std::string_view part) { return names_package_dir(wire::utf8_lossy(part)); });
    });
}

// An environment directory made (or moved onto its name) while watched is a new environment, not
// one more change of a burst.
bool makes_environment(const FsEvent& event, const std::vector<std::string>& environments) {
    return event.kind == FsEventKind::create &&
           std::any_of(event.paths.begin(), event.paths.end(),
                       [&](const std::string& path) { return names_any(path, environments); });
}

bool same_dirs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return same_components(x, y); });
}

// The environment directories a call names: the prefix, and the one two levels above the interpreter.
std::vector<std::string> environment_dirs(const std::optional<std::string>& prefix,
                                          const std::optional<std::string>& python_path) {
    std::vector<std::string> dirs;
    if (prefix) dirs.push_back(*prefix);
    if (python_path) {
        if (auto bin = parent_path(*python_path)) {
            if (auto environment = parent_path(*bin)) dirs.push_back(std::move(*environment));
        }
    }
    return sorted_unique_dirs(std::move(dirs));
}

}  // namespace

void collect_site_packages(const std::string& dir, std::vector<std::string>& list, VisitedDirs& visited) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return;
    if (!visited.emplace(info.st_dev, info.st_ino).second) return;
    auto entries = list_directory(dir);
    if (!entries) return;
    for (const auto& entry : *entries) {
        std::string path = join_path(dir, entry);
        if (!is_directory(path)) continue;
        const std::string name = wire::utf8_lossy(entry);
        if (names_package_dir(name)) {
            list.push_back(std::move(path));
        } else if (name.starts_with("python") || name.starts_with("pypy")) {
            collect_site_packages(path, list, visited);
        }
    }
}

void find_site_packages_dirs(const std::string& prefix, std::vector<std::string>& list) {
    // One record for all three: a venv's "lib64" is a link to its "lib", whose packages would
    // otherwise be found, and watched, a second time under the other name.
    VisitedDirs visited;
    for (const char* top : {"lib", "lib64", "Lib"}) collect_site_packages(join_path(prefix, top), list, visited);
}

std::vector<std::string> sorted_unique_dirs(std::vector<std::string> dirs) {
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
        const auto x = path_components(a);
        const auto y = path_components(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    dirs.erase(std::unique(dirs.begin(), dirs.end(),
                           [](const std::string& a, const std::string& b) { return same_components(a, b); }),
               dirs.end());
    return dirs;
}

void run_environment_watch_loop(ChannelReceiver<FsNotification> receiver, EnvironmentChangedSink emit,
                                std::optional<std::string> prefix, std::optional<std::string> python_path,
                                std::function<std::chrono::steady_clock::time_point()> now) {
    const std::vector<std::string> environments = environment_dirs(prefix, python_path);
    auto at = now();
    auto last_emit = at - std::chrono::seconds(10);
    // A change that came too soon after the last announcement is held, not dropped: an install
    // writes its last files (its dist-info) in the same burst, and the page must hear of them.
    bool held = false;
    const auto announce = [&] {
        last_emit = at;
        held = false;
        try {
            emit(LspEnvironmentChanged{prefix, python_path});
        } catch (const std::exception&) {
            // A failed announcement is dropped; the next change is announced again.
        }
    };
    for (;;) {
        std::optional<FsNotification> notification;
        if (held) {
            auto timed = receiver.receive_for(last_emit + watch_debounce - at);
            // The watch has ended: what it held goes with it, and nothing is announced for it now.
            if (timed.closed) return;
            notification = std::move(timed.message);
        } else {
            notification = receiver.receive();
            if (!notification) return;
        }
        at = now();
        const FsEvent* event = notification ? std::get_if<FsEvent>(&*notification) : nullptr;
        const bool change = event && qualifies(*event, environments);
        const bool due = at - last_emit >= watch_debounce;
        if (change && (due || makes_environment(*event, environments))) {
            announce();
        } else if (change) {
            held = true;
        } else if (held && due) {
            announce();
        }
    }
}

// Held while an announcement is delivered, so that shutting it waits for one under way: a watch
// replaced while its thread still held notices (or was announcing one) says nothing after that.
struct ActiveEnvironmentWatcherState::Gate {
    std::mutex lock;
    bool open = true;

    void shut() {
        std::lock_guard hold(lock);
        open = false;
    }
};

ActiveEnvironmentWatcherState::ActiveEnvironmentWatcherState(Clock now, Hooks hooks)
    : now_(std::move(now)), hooks_(std::move(hooks)) {}

ActiveEnvironmentWatcherState::~ActiveEnvironmentWatcherState() = default;

void ActiveEnvironmentWatcherState::watch(const std::optional<std::string>& prefix,
                                          const std::optional<std::string>& python_path,
                                          const EnvironmentChangedSink& emit) {
    std::vector<std::string> dirs;
    if (prefix) find_site_packages_dirs(*prefix, dirs);
    if (dirs.empty() && python_path) {
        if (auto bin = parent_path(*python_path)) {
            if (auto environment = parent_path(*bin)) find_site_packages_dirs(*environment, dirs);
        }
    }
    replace_watch(sorted_unique_dirs(std::move(dirs)), prefix, python_path, emit);
}

// The watcher's handler, on the watcher's own thread: an environment directory made again (its
// old watches ended with the old one) is watched whole, since its package directories may be made
// at any moment from now on.
struct ActiveEnvironmentWatcherState::Rewatch {
    std::vector<std::string> environments;
    std::atomic<RecursiveWatcher*> watcher{nullptr};

    void operator()(const FsNotification& notification) const {
        const auto* event = std::get_if<FsEvent>(&notification);
        RecursiveWatcher* into = watcher.load();
        if (!event || !into || !makes_environment(*event, environments)) return;
        for (const auto& path : event->paths) {
            if (!names_any(path, environments) || !is_directory(path)) continue;
            into->unwatch(path);
            try {
                into->watch_recursive(path);
            } catch (const WatchError&) {
                // Gone again already: its parent tells when it comes back.
            }
        }
    }
};

void ActiveEnvironmentWatcherState::replace_watch(std::vector<std::string> dirs,
                                                  const std::optional<std::string>& prefix,
                                                  const std::optional<std::string>& python_path,
                                                  const EnvironmentChangedSink& emit) {
    std::vector<std::string> environments = environment_dirs(prefix, python_path);
    std::lock_guard guard(lock_);
    if (closed_) return;  // the application is quitting: nothing is watched any more
    if (dirs.empty()) {
        // The environment watched is gone, or is being made again: its watch stays, so that it
        // sees the environment come back. Any other call without package directories ends watching.
        if (!(watch_ && !environments.empty() && same_dirs(watch_->environments, environments))) end_watch();
        return;
    }
    // Equal paths are not enough: an environment rebuilt in place has new directories there.
    if (watch_ && same_dirs(watch_->dirs, dirs) && watch_->watcher->roots_unchanged()) return;

    auto [sender, receiver] = make_channel<FsNotification>();
    auto rewatch = std::make_shared<Rewatch>();
    rewatch->environments = environments;
    auto watcher = std::make_unique<RecursiveWatcher>([sender, rewatch](FsNotification notification) {
        (*rewatch)(notification);
        sender.send(std::move(notification));
    });
    rewatch->watcher = watcher.get();
    for (const auto& dir : dirs) {
        try {
            watcher->watch_recursive(dir);
        } catch (const WatchError& e) {
            throw std::runtime_error("watch " + dir + ": " + e.what());
        }
    }
    // The folders holding the environments, for their names alone: an environment removed and made
    // again is a new directory, which the watches of the old one never see.
    std::vector<std::string> parents;
    for (const auto& environment : environments) {
        if (auto parent = parent_path(environment); parent && is_directory(*parent)) parents.push_back(*parent);
    }
    // They only serve to see an environment made again: a folder that cannot be watched (not ours
    // to read, or gone since it was listed) costs that alone, not the watch of the packages.
    std::string unwatched;
    for (const auto& parent : sorted_unique_dirs(std::move(parents))) {
        if (hooks_.before_folder_watch) hooks_.before_folder_watch(parent);
        try {
            watcher->watch_folder(parent);
        } catch (const WatchError& e) {
            unwatched += (unwatched.empty() ? "" : "; ") + parent + ": " + e.what();
        }
    }
    if (!unwatched.empty()) {
        std::fprintf(stderr,
                     "zarvo: an environment removed and made again goes unseen, its folder cannot be watched: %s\n",
                     unwatched.c_str());
    }
    auto gate = std::make_shared<Gate>();
    EnvironmentChangedSink gated = [gate, emit](const LspEnvironmentChanged& payload) {
        std::lock_guard hold(gate->lock);
        if (gate->open) emit(payload);
    };
    try {
        runtime::spawn_detached_thread(
            "", 256 * 1024,
            [receiver = std::move(receiver), gated = std::move(gated), prefix, python_path, now = now_]() mutable {
                run_environment_watch_loop(std::move(receiver), std::move(gated), std::move(prefix),
                                           std::move(python_path), now);
            });
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("starting the environment watcher thread: ") + e.what());
    }
    // The previous watcher goes with its watch, and with it the only sender of its thread's
    // channel: that thread ends once it has taken what was queued, announcing none of it.
    end_watch();
    watch_ = ActiveWatch{std::move(environments), std::move(dirs), std::move(watcher), std::move(gate)};
    ++watches_made_;
}

std::optional<std::vector<std::string>> ActiveEnvironmentWatcherState::watched_dirs() const {
    std::lock_guard guard(lock_);
    if (!watch_) return std::nullopt;
    return watch_->dirs;
}

std::uint64_t ActiveEnvironmentWatcherState::watches_made() const {
    std::lock_guard guard(lock_);
    return watches_made_;
}

void ActiveEnvironmentWatcherState::end_watch(bool here) {
    if (!watch_) return;
    watch_->gate->shut();
    // Stopping joins the watcher's thread, which may be walking the tree, and closes its inotify
    // descriptor, which drops every watch of the tree one by one.
    auto stop = [watcher = std::move(watch_->watcher), stopped = hooks_.watch_stopped]() mutable {
        watcher.reset();
        if (stopped) stopped();
    };
    watch_.reset();
    if (here) return stop();
    try {
        runtime::spawn_detached_thread("env-watch-stop", 256 * 1024, std::move(stop));
    } catch (const std::exception&) {
        // No thread to be had: the watcher went with the body that was not started, stopped here.
    }
}

void ActiveEnvironmentWatcherState::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    // The application is quitting: nothing of the watch may outlive it.
    end_watch(true);
}

}  // namespace zarvo::env_discovery
