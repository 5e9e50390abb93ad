#pragma once
// A recursive file-system change watcher over inotify: it watches every directory below its roots,
// watches and rescans the directories created or moved in later, forgets the subtrees moved away,
// and reports a kernel queue overflow as a change of every root. A root may also be one folder
// alone, whose own entries are watched and nothing below them. Notifications reach the handler on
// the watcher's own thread.

#include <sys/inotify.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zarvo::env_discovery {

enum class FsEventKind { create, modify, remove, access, other };

/// One change below a watched directory.
struct FsEvent {
    FsEventKind kind = FsEventKind::other;
    std::vector<std::string> paths;
    bool operator==(const FsEvent&) const = default;
};

/// A failure of the watcher after its watches were set up (a directory that could not be added
/// while rescanning, a failed read).
struct FsWatchError {
    std::string message;
};

using FsNotification = std::variant<FsEvent, FsWatchError>;

/// A directory that could not be watched; what() is the system's error text.
class WatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The event one inotify record stands for, the record's path being `path`; `roots` are the
/// paths a queue overflow is reported for.
FsEvent translate_inotify_event(std::uint32_t mask, const std::string& path, const std::vector<std::string>& roots);

class RecursiveWatcher {
public:
    using Handler = std::function<void(FsNotification)>;

    /// Walks cut short by a failure (the watch limit reached, no file descriptor to list a
    /// directory with, a directory not readable for the moment) are done again after these delays, one after another;
    /// then the watcher gives up and reports the failure.
    static constexpr int rewalk_delays_ms[] = {100, 400, 1600, 6400, 25600};

    /// Starts the watcher's thread. Throws std::system_error when inotify or the thread cannot be
    /// had.
    explicit RecursiveWatcher(Handler handler);
    /// Stops the thread and drops every watch; the handler is not called after this returns.
    ~RecursiveWatcher();
    RecursiveWatcher(const RecursiveWatcher&) = delete;
    RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

    /// Watches `dir` (a symbolic link to a directory followed) before returning, so that its
    /// failure reaches the caller as WatchError; the directories below it are found and watched on
    /// the watcher's thread. A directory watched already (under this or another name) is not
    /// walked again. Directories that could not be watched are tried again by `rewalk_delays_ms`,
    /// and each one watched then is reported as created, since what changed in it went unseen.
    void watch_recursive(const std::string& dir);

    /// Watches the entries of `dir` itself (a symbolic link to a directory followed), not the
    /// directories below it, so a large folder inside costs nothing. Throws WatchError.
    void watch_folder(const std::string& dir);

    /// Stops watching the root `dir` and, for a recursive root, everything below it. Notifications
    /// already read for it may still reach the handler.
    void unwatch(const std::string& dir);

    /// Whether each root path still names the directory whose watch began with `watch_recursive`.
    /// inotify watches a directory, not its path: a root removed, moved away or replaced is no
    /// longer watched although its path may name a directory again.
    bool roots_unchanged();

    /// How many directories are watched now.
    std::size_t watched_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zarvo::env_discovery
