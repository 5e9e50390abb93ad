#pragma once
// The active-environment watcher: the package directories ("site-packages", "dist-packages") of
// the environment the frontend names are watched, and a change there is announced as
// "lsp-environment-changed", at most once per `watch_debounce`, the first change of a burst at once
// and the changes that came too soon after it once more when that time has passed.

#include "env_discovery/active_env_watcher_channel.hpp"
#include "env_discovery/inotify_watcher.hpp"
#include "ipc/events.hpp"
#include "wire/descriptor.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::env_discovery {

/// The payload of "lsp-environment-changed": the two arguments of the call that started the
/// watch, unchanged.
struct LspEnvironmentChanged {
    std::optional<std::string> prefix;
    std::optional<std::string> python_path;
    bool operator==(const LspEnvironmentChanged&) const = default;
};

/// The least time between two announcements of one watch.
inline constexpr std::chrono::milliseconds watch_debounce{750};

/// Directories already searched, by device and inode, so that a cycle of symbolic links ends.
using VisitedDirs = std::set<std::pair<std::uint64_t, std::uint64_t>>;

/// Appends the package directories of the environment at `prefix`: those `collect_site_packages`
/// finds under <prefix>/lib, <prefix>/lib64 and <prefix>/Lib, in this order, each directory
/// searched once however many of them lead to it.
void find_site_packages_dirs(const std::string& prefix, std::vector<std::string>& list);

/// Appends the directories named "site-packages" or "dist-packages" in `dir`, looking into the
/// directories whose names begin with "python" or "pypy" (links followed, each directory once).
void collect_site_packages(const std::string& dir, std::vector<std::string>& list, VisitedDirs& visited);

/// `dirs` sorted component by component, with paths of equal components kept once.
std::vector<std::string> sorted_unique_dirs(std::vector<std::string> dirs);

/// Receives the announcements of one watch.
using EnvironmentChangedSink = std::function<void(const LspEnvironmentChanged&)>;

/// The body of the watcher thread: announces each creation, modification or removal below a
/// "site-packages" or "dist-packages" component or of the environment directory named, at most once
/// per `watch_debounce`: the first change at once, the changes within that time by one announcement
/// when it has passed; the environment directory made again is announced at once. Ends when the
/// channel has no sender left, without announcing what it still held. `now` is the monotonic
/// clock, read once per notification.
void run_environment_watch_loop(
    ChannelReceiver<FsNotification> receiver, EnvironmentChangedSink emit, std::optional<std::string> prefix,
    std::optional<std::string> python_path,
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);

/// The managed state of "watch_active_environment": at most one watch at a time.
class ActiveEnvironmentWatcherState {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// Points where a test may step in, each called on the thread that does the step.
    struct Hooks {
        /// A folder holding an environment was listed and is about to be watched.
        std::function<void(const std::string& folder)> before_folder_watch;
        /// A replaced or ended watch has stopped: its watcher's thread and inotify watches are gone.
        std::function<void()> watch_stopped;
    };

    /// `now` is the monotonic clock the watcher threads read.
    explicit ActiveEnvironmentWatcherState(Clock now = std::chrono::steady_clock::now, Hooks hooks = {});
    ~ActiveEnvironmentWatcherState();

    /// The command's body: finds the package directories of `prefix` (else of the environment two
    /// levels above `python_path`) and watches them, or stops watching when there are none.
    /// Throws the command's error text.
    void watch(const std::optional<std::string>& prefix, const std::optional<std::string>& python_path,
               const EnvironmentChangedSink& emit);

    /// Watches exactly `dirs` (sorted and unique) unless the directories now at those paths are
    /// watched already, and the folders holding the environments named, for an environment removed
    /// and made again, which is then watched whole and announced at once. An empty list stops
    /// watching, unless the environments named are those watched now (gone, or being made again).
    /// A package directory that cannot be watched fails the call with "watch {}: {}" and leaves the
    /// current watch in force; a folder holding an environment that cannot be watched is left out,
    /// with one line on standard error.
    void replace_watch(std::vector<std::string> dirs, const std::optional<std::string>& prefix,
                       const std::optional<std::string>& python_path, const EnvironmentChangedSink& emit);

    /// The watched directories; none when nothing is watched.
    std::optional<std::vector<std::string>> watched_dirs() const;
    /// How many watches were made so far.
    std::uint64_t watches_made() const;

    /// Stops watching for good: no announcement is delivered once this returns. Called when the
    /// application quits, so that no watcher thread emits into an application that is gone.
    void close();

    /// Each watch's announcements pass its own gate, shut when the watch is replaced or ended, so
    /// that once the call that ends a watch returns, nothing more is announced for it.
    struct Gate;

private:
    struct ActiveWatch {
        std::vector<std::string> environments;  // the environment directories the call named
        std::vector<std::string> dirs;
        std::unique_ptr<RecursiveWatcher> watcher;
        std::shared_ptr<Gate> gate;
    };
    struct Rewatch;

    // Shuts the current watch's gate and drops the watch; the caller holds `lock_`. Its watcher is
    // stopped on a thread of its own unless `here`: a watch of a large package tree holds thousands
    // of inotify watches, and dropping them is no work for the thread that serves the page.
    void end_watch(bool here = false);

    mutable std::mutex lock_;
    std::optional<ActiveWatch> watch_;
    std::uint64_t watches_made_ = 0;
    bool closed_ = false;
    Clock now_;
    Hooks hooks_;
};

}  // namespace zarvo::env_discovery

template <>
struct zarvo::ipc::EventName<zarvo::env_discovery::LspEnvironmentChanged> {
    static constexpr std::string_view value = "lsp-environment-changed";
};

template <>
struct zarvo::wire::Wire<zarvo::env_discovery::LspEnvironmentChanged> {
    static constexpr auto describe() {
        using E = zarvo::env_discovery::LspEnvironmentChanged;
        return record<E>("LspEnvironmentChanged", "", field("prefix", &E::prefix),
                         field("python_path", &E::python_path));
    }
};
