#include "env_discovery/inotify_watcher.hpp"

#include "env_discovery/paths.hpp"
#include "runtime/process_spawn_fd.hpp"
#include "runtime/thread.hpp"
#include "wire/os_error.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

namespace zarvo::env_discovery {
namespace {

constexpr std::uint32_t watch_mask =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

using wire::os_error_text;

bool is_below(const std::string& path, const std::string& dir) {
    return path == dir ||
           (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

// Whether a listed entry is a directory itself, not a link to one: links are never followed
// below a root, so a link cycle cannot make the walk endless.
bool is_real_directory(const std::string& path, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_DIR;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

FsEvent translate_inotify_event(std::uint32_t mask, const std::string& path, const std::vector<std::string>& roots) {
    if (mask & IN_Q_OVERFLOW) return FsEvent{FsEventKind::modify, roots};
    FsEventKind kind = FsEventKind::other;
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        kind = FsEventKind::create;
    } else if (mask & (IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM)) {
        kind = FsEventKind::remove;
    } else if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) {
        kind = FsEventKind::modify;
    } else if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) {
        kind = FsEventKind::access;
    }
    return FsEvent{kind, {path}};
}

struct RecursiveWatcher::Impl {
    Handler handler;
    runtime::UniqueFd inotify;
    runtime::UniqueFd wake;
    mutable std::mutex lock;
    std::unordered_map<int, std::string> dirs;        // watch descriptor -> watched directory
    std::vector<std::pair<int, std::string>> roots;   // with their watch descriptors
    std::set<int> folders;                            // roots watched without what lies below them
    std::deque<std::pair<int, std::string>> to_walk;  // roots added and not yet walked
    bool stopping = false;
    runtime::Thread thread;
    // The watcher thread's own: the walk of the roots again after a walk cut short.
    std::optional<std::chrono::steady_clock::time_point> rewalk_at;
    std::size_t rewalks = 0;
    std::string walk_failure;  // the last failure that cut a walk short

    void signal_thread() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
    }

    struct Added {
        int wd = -1;          // -1 with errno set when the directory could not be watched
        bool is_new = false;  // not watched before, under this name or another
    };

    // Watches `dir` and records it under the name it was first watched by: inotify gives one
    // descriptor per directory, whichever name reaches it.
    Added add_watch(const std::string& dir, bool follow_link) {
        const std::uint32_t mask = follow_link ? watch_mask : watch_mask | IN_DONT_FOLLOW;
        const int wd = ::inotify_add_watch(inotify.get(), dir.c_str(), mask);
        if (wd < 0) return {};
        std::lock_guard guard(lock);
        return {wd, dirs.try_emplace(wd, dir).second};
    }

    // Watches every directory below `top` (watched already). A directory that appeared after the
    // watch began may hold entries made before its own watch existed: with `report_contents` each
    // entry found is reported as created; with `report_new` each directory watched only now is.
    // False when a failure left part of the tree unwatched (a directory gone meanwhile needs none).
    bool walk(const std::string& top, int top_wd, bool report_contents, bool report_new = false) {
        bool complete = true;
        // Reported once a walk: past the watch limit every directory further fails alike.
        const auto cut_short = [&](const std::string& what, int error) {
            if (error == ENOENT || error == ENOTDIR || !complete) return;
            complete = false;
            walk_failure = what + ": " + os_error_text(error);
            handler(FsWatchError{walk_failure});
        };
        std::set<int> visited{top_wd};
        std::vector<std::string> stack{top};
        while (!stack.empty()) {
            if (is_stopping()) return true;
            const std::string dir = std::move(stack.back());
            stack.pop_back();
            std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
            if (!listing) {
                const int error = errno;
                cut_short("list " + dir, error);
                continue;
            }
            while (const dirent* entry = ::readdir(listing.get())) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
                const std::string path = join_path(dir, name);
                if (report_contents) handler(FsEvent{FsEventKind::create, {path}});
                if (!is_real_directory(path, entry->d_type)) continue;
                const Added added = add_watch(path, false);
                if (added.wd < 0) {
                    const int error = errno;
                    cut_short("watch " + path, error);
                    continue;
                }
                if (report_new && added.is_new) handler(FsEvent{FsEventKind::create, {path}});
                if (visited.insert(added.wd).second) stack.push_back(path);
            }
        }
        return complete;
    }

    // After a walk cut short, the roots are walked again later, each time a little later, since
    // what failed (the watch limit, a permission) may be set right meanwhile; then given up.
    void walked(bool complete) {
        if (complete) {
            if (!rewalk_at) rewalks = 0;
            return;
        }
        if (rewalk_at) return;
        if (rewalks < std::size(rewalk_delays_ms)) {
            rewalk_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(rewalk_delays_ms[rewalks]);
        } else {
            handler(FsWatchError{"part of the tree stays unwatched after " + std::to_string(rewalks) +
                                 " more walks: " + walk_failure});
            rewalks = 0;
        }
    }

    // The poll's timeout: until the walk again is due, or none.
    int poll_timeout() const {
        if (!rewalk_at) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*rewalk_at - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }

    void rewalk_if_due() {
        if (!rewalk_at || std::chrono::steady_clock::now() < *rewalk_at) return;
        rewalk_at.reset();
        ++rewalks;
        walked(rescan_roots(true));
    }

    bool is_stopping() const {
        std::lock_guard guard(lock);
        return stopping;
    }

    // Drops the watches of `dir` and everything below it (a subtree moved away).
    void forget_subtree(const std::string& dir) {
        std::lock_guard guard(lock);
        forget_subtree_locked(dir);
    }

    void forget_subtree_locked(const std::string& dir) {
        for (auto it = dirs.begin(); it != dirs.end();) {
            if (is_below(it->second, dir)) {
                ::inotify_rm_watch(inotify.get(), it->first);
                it = dirs.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool roots_unchanged() {
        std::vector<std::pair<int, std::string>> tops;
        {
            std::lock_guard guard(lock);
            tops = roots;
        }
        for (const auto& [wd, dir] : tops) {
            // Watching a directory watched already gives back its descriptor; any other answer
            // means that the path names another directory now, or none.
            const int now = ::inotify_add_watch(inotify.get(), dir.c_str(), watch_mask);
            if (now == wd) continue;
            if (now >= 0) {
                std::lock_guard guard(lock);
                if (!dirs.contains(now)) ::inotify_rm_watch(inotify.get(), now);
            }
            return false;
        }
        return true;
    }

    bool rescan_roots(bool report_new) {
        std::vector<std::pair<int, std::string>> tops;
        {
            std::lock_guard guard(lock);
            tops = roots;
        }
        bool complete = true;
        for (const auto& [wd, dir] : tops) {
            if (!is_folder(wd)) complete = walk(dir, wd, false, report_new) && complete;
        }
        return complete;
    }

    bool is_folder(int wd) const {
        std::lock_guard guard(lock);
        return folders.contains(wd);
    }

    void handle(const inotify_event& record) {
        if (record.mask & IN_Q_OVERFLOW) {
            std::vector<std::string> all;
            {
                std::lock_guard guard(lock);
                for (const auto& root : roots) all.push_back(root.second);
            }
            handler(translate_inotify_event(record.mask, "", all));
            walked(rescan_roots(false));
            return;
        }
        std::string path;
        {
            std::lock_guard guard(lock);
            auto it = dirs.find(record.wd);
            if (it == dirs.end()) return;
            if (record.mask & IN_IGNORED) {
                dirs.erase(it);
                return;
            }
            path = record.len > 0 ? join_path(it->second, record.name) : it->second;
        }
        handler(translate_inotify_event(record.mask, path, {}));
        // A directory made in or moved out of a lone folder is none of its watcher's business.
        if (!(record.mask & IN_ISDIR) || is_folder(record.wd)) return;
        if (record.mask & (IN_CREATE | IN_MOVED_TO)) {
            const Added added = add_watch(path, false);
            if (added.wd >= 0) {
                walked(walk(path, added.wd, true));
            } else if (const int error = errno; error != ENOENT && error != ENOTDIR) {
                walk_failure = "watch " + path + ": " + os_error_text(error);
                handler(FsWatchError{walk_failure});
                walked(false);
            }
        } else if (record.mask & IN_MOVED_FROM) {
            forget_subtree(path);
        }
    }

    void read_events() {
        alignas(inotify_event) char buffer[64 * 1024];
        const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) handler(FsWatchError{"read: " + os_error_text(errno)});
            return;
        }
        for (ssize_t offset = 0; offset < n;) {
            const auto* record = reinterpret_cast<const inotify_event*>(buffer + offset);
            handle(*record);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
        }
    }

    void run() {
        for (;;) {
            pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            if (::poll(fds, 2, poll_timeout()) < 0) {
                if (errno == EINTR) continue;
                handler(FsWatchError{"poll: " + os_error_text(errno)});
                return;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto got = ::read(wake.get(), &count, sizeof count);
                std::deque<std::pair<int, std::string>> pending;
                {
                    std::lock_guard guard(lock);
                    if (stopping) return;
                    pending.swap(to_walk);
                }
                for (const auto& [wd, root] : pending) walked(walk(root, wd, false));
            }
            if (fds[0].revents & POLLIN) read_events();
            if (is_stopping()) return;
            rewalk_if_due();
        }
    }
};

RecursiveWatcher::RecursiveWatcher(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!impl_->inotify) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    impl_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl_->wake) throw std::system_error(errno, std::generic_category(), "eventfd");
    Impl* impl = impl_.get();
    impl_->thread = runtime::spawn_thread("fs-watcher", 512 * 1024, [impl] { impl->run(); });
}

RecursiveWatcher::~RecursiveWatcher() {
    {
        std::lock_guard guard(impl_->lock);
        impl_->stopping = true;
    }
    impl_->signal_thread();
    impl_->thread.join();
}

void RecursiveWatcher::watch_folder(const std::string& dir) {
    const int wd = impl_->add_watch(dir, true).wd;
    if (wd < 0) throw WatchError(os_error_text(errno));
    std::lock_guard guard(impl_->lock);
    impl_->roots.emplace_back(wd, dir);
    impl_->folders.insert(wd);
}

void RecursiveWatcher::unwatch(const std::string& dir) {
    std::lock_guard guard(impl_->lock);
    const auto named = [&](const std::pair<int, std::string>& root) { return root.second == dir; };
    const auto root = std::find_if(impl_->roots.begin(), impl_->roots.end(), named);
    if (root == impl_->roots.end()) return;
    const int wd = root->first;
    impl_->roots.erase(root);
    std::erase_if(impl_->to_walk, named);
    if (impl_->folders.erase(wd) == 0) return impl_->forget_subtree_locked(dir);
    ::inotify_rm_watch(impl_->inotify.get(), wd);
    impl_->dirs.erase(wd);
}

void RecursiveWatcher::watch_recursive(const std::string& dir) {
    const auto [wd, is_new] = impl_->add_watch(dir, true);
    if (wd < 0) throw WatchError(os_error_text(errno));
    // Reached under another name (a venv's "lib64" is its "lib"): its tree is watched already.
    if (!is_new) return;
    {
        std::lock_guard guard(impl_->lock);
        impl_->roots.emplace_back(wd, dir);
        impl_->to_walk.emplace_back(wd, dir);
    }
    impl_->signal_thread();
}

bool RecursiveWatcher::roots_unchanged() { return impl_->roots_unchanged(); }

std::size_t RecursiveWatcher::watched_count() const {
    std::lock_guard guard(impl_->lock);
    return impl_->dirs.size();
}

}  // namespace zarvo::env_discovery
