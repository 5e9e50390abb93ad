#include "env_discovery/active_env_watcher.hpp"

#include "env_discovery/paths.hpp"
#include "runtime/thread.hpp"
#include "wire/utf8.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace zarvo::env_discovery {
namespace {

bool names_package_dir(std::string_view name) { return name == "site-packages" || name == "dist-packages"; }

bool qualifies(const FsEvent& event) {
    if (event.kind != FsEventKind::create && event.kind != FsEventKind::modify && event.kind != FsEventKind::remove) {
        return false;
    }
    return std::any_of(event.paths.begin(), event.paths.end(), [](const std::string& path) {
        const auto parts = path_components(path);
        return std::any_of(parts.begin(), parts.end(),
                           [](std::string_view part) { return names_package_dir(wire::utf8_lossy(part)); });
    });
}

bool same_dirs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return same_components(x, y); });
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
        } else if (name.starts_with("python") || name == "pypy") {
            collect_site_packages(path, list, visited);
        }
    }
}

void find_site_packages_dirs(const std::string& prefix, std::vector<std::string>& list) {
    for (const char* top : {"lib", "lib64", "Lib"}) {
        VisitedDirs visited;
        collect_site_packages(join_path(prefix, top), list, visited);
    }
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
    auto last_emit = now() - std::chrono::seconds(10);
    for (;;) {
        std::optional<FsNotification> notification = receiver.receive();
        if (!notification) return;
        const auto* event = std::get_if<FsEvent>(&*notification);
        if (!event || !qualifies(*event)) continue;
        const auto at = now();
        if (at - last_emit < watch_debounce) continue;
        last_emit = at;
        try {
            emit(LspEnvironmentChanged{prefix, python_path});
        } catch (const std::exception&) {
            // A failed announcement is dropped; the next change is announced again.
        }
    }
}

// Lets an announcement through only while the application still runs.
struct ActiveEnvironmentWatcherState::Gate {
    std::mutex lock;
    bool open = true;
};

ActiveEnvironmentWatcherState::ActiveEnvironmentWatcherState() : gate_(std::make_shared<Gate>()) {}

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

void ActiveEnvironmentWatcherState::replace_watch(std::vector<std::string> dirs,
                                                  const std::optional<std::string>& prefix,
                                                  const std::optional<std::string>& python_path,
                                                  const EnvironmentChangedSink& emit) {
    std::lock_guard guard(lock_);
    if (dirs.empty()) {
        watch_.reset();
        return;
    }
    // Equal paths are not enough: an environment rebuilt in place has new directories there.
    if (watch_ && same_dirs(watch_->dirs, dirs) && watch_->watcher->roots_unchanged()) return;

    auto [sender, receiver] = make_channel<FsNotification>();
    auto watcher = std::make_unique<RecursiveWatcher>(
        [sender](FsNotification notification) { sender.send(std::move(notification)); });
    for (const auto& dir : dirs) {
        try {
            watcher->watch_recursive(dir);
        } catch (const WatchError& e) {
            throw std::runtime_error("watch " + dir + ": " + e.what());
        }
    }
    EnvironmentChangedSink gated = [gate = gate_, emit](const LspEnvironmentChanged& payload) {
        std::lock_guard hold(gate->lock);
        if (gate->open) emit(payload);
    };
    try {
        runtime::spawn_detached_thread(
            "", 256 * 1024, [receiver = std::move(receiver), gated = std::move(gated), prefix, python_path]() mutable {
                run_environment_watch_loop(std::move(receiver), std::move(gated), std::move(prefix),
                                           std::move(python_path));
            });
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("starting the environment watcher thread: ") + e.what());
    }
    // The previous watcher goes with its watch, and with it the only sender of its thread's
    // channel: that thread ends at its next receive.
    watch_ = ActiveWatch{std::move(dirs), std::move(watcher)};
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

void ActiveEnvironmentWatcherState::close() {
    {
        std::lock_guard guard(lock_);
        watch_.reset();
    }
    std::lock_guard hold(gate_->lock);
    gate_->open = false;
}

}  // namespace zarvo::env_discovery
