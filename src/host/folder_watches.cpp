#include "host/folder_watches.hpp"

#include "env_discovery/inotify_watcher.hpp"
#include "env_discovery/paths.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace zarvo::host {
namespace {

namespace asio = boost::asio;
using env_discovery::FsEvent;
using env_discovery::FsEventKind;

/// One watch of the page: its folders and the notices still owed to its page.
struct Watch : std::enable_shared_from_this<Watch> {
    Watch(asio::any_io_executor executor, std::vector<FolderWatches::Folder> folders, FolderWatches::Notify notify,
          const void* page)
        : folders(std::move(folders)), page(page), notify(std::move(notify)), timer(std::move(executor)) {}

    const std::vector<FolderWatches::Folder> folders;
    const void* const page;
    std::mutex lock;
    FolderWatches::Notify notify;  // dropped when the watch ends, which ends the page's channel
    std::set<std::string> pending;
    bool quiet = false;  // a notice went out less than a quiet period ago
    asio::steady_timer timer;

    /// Notes a change of the folders `named`; false when the page is gone.
    bool changed(const std::vector<std::string>& named, std::chrono::milliseconds period) {
        std::lock_guard guard(lock);
        if (!notify) return true;
        pending.insert(named.begin(), named.end());
        if (quiet) return true;
        return tell(period);
    }

    void end() {
        std::lock_guard guard(lock);
        notify = nullptr;
        timer.cancel();
    }

    // Sends what is pending and keeps quiet for a period; a change within it waits for its end.
    bool tell(std::chrono::milliseconds period) {
        std::vector<std::string> folders(pending.begin(), pending.end());
        pending.clear();
        if (!notify(std::move(folders))) return false;
        quiet = true;
        timer.expires_after(period);
        timer.async_wait([weak = weak_from_this(), period](boost::system::error_code ec) {
            auto self = weak.lock();
            if (ec || !self) return;
            std::lock_guard guard(self->lock);
            if (!self->notify) return;
            self->quiet = false;
            if (!self->pending.empty()) self->tell(period);
        });
        return true;
    }
};

}  // namespace

struct FolderWatches::Impl : std::enable_shared_from_this<Impl> {
    asio::any_io_executor executor;
    std::chrono::milliseconds quiet;
    mutable std::mutex lock;
    std::unique_ptr<env_discovery::RecursiveWatcher> watcher;  // only while a folder is watched
    std::map<std::string, std::size_t> watchers_of;            // resolved folder -> watches naming it
    std::map<std::string, std::string> lookouts;               // watched folder gone -> its parent
    std::map<std::uint32_t, std::shared_ptr<Watch>> watches;
    std::uint32_t next_rid = 1;

    // On the watcher's thread. An entry made, removed or renamed changes the folder that holds
    // it; a watched folder's own change (an overflow of the kernel's queue) changes the folder.
    void on_event(const FsEvent& event) {
        std::map<std::shared_ptr<Watch>, std::vector<std::string>> told;
        {
            std::lock_guard guard(lock);
            const auto tell = [&](const std::string& folder) {
                for (const auto& [rid, watch] : watches) {
                    for (const auto& f : watch->folders) {
                        if (f.resolved == folder) told[watch].push_back(f.named);
                    }
                }
            };
            for (const auto& path : event.paths) {
                if (event.kind == FsEventKind::create && watchers_of.contains(path) && rewatch(path)) tell(path);
                if (event.kind == FsEventKind::remove && watchers_of.contains(path) && look_out(path)) tell(path);
                if (event.kind != FsEventKind::modify)
                    tell(env_discovery::parent_path(path).value_or(path));
                else if (watchers_of.contains(path))
                    tell(path);
            }
        }
        for (const auto& [watch, named] : told) {
            if (!watch->changed(named, quiet)) end_later(watch);
        }
    }

    // Under `lock`. A watched folder made again (removed and made, or another moved onto its
    // name) is a new directory: the watch of the old one ended with it. True when the new one is
    // watched, whose entries may have been made before its watch began.
    bool rewatch(const std::string& folder) {
        watcher->unwatch(folder);
        try {
            watcher->watch_folder(folder);
        } catch (const env_discovery::WatchError&) {  // gone again, or no directory: the parent tells of it
            return false;
        }
        end_lookout(folder);
        return true;
    }

    // Under `lock`. A watched folder is gone: it is only seen made again from its parent, which
    // nobody may watch (the open folder itself), so the parent is watched until it is. True when
    // it was made again already, before the parent's watch began, and is watched anew.
    bool look_out(const std::string& folder) {
        if (lookouts.contains(folder)) return false;
        const auto parent = env_discovery::parent_path(folder);
        if (!parent || *parent == folder) return false;
        if (watchers_of[*parent]++ == 0) {
            try {
                watcher->watch_folder(*parent);
            } catch (const env_discovery::WatchError&) {  // the parent went too: followed no further
                watchers_of.erase(*parent);
                return false;
            }
        }
        lookouts.emplace(folder, *parent);
        return std::filesystem::is_directory(folder) && rewatch(folder);
    }

    // Under `lock`: `folder` needs its parent watched no longer.
    void end_lookout(const std::string& folder) {
        const auto lookout = lookouts.find(folder);
        if (lookout == lookouts.end()) return;
        const std::string parent = std::move(lookout->second);
        lookouts.erase(lookout);
        drop(parent);
    }

    // The page is gone. Ended off the watcher's thread, since the last watch stops that thread.
    void end_later(const std::shared_ptr<Watch>& gone) {
        asio::post(executor, [weak = weak_from_this(), gone] {
            auto self = weak.lock();
            if (!self) return;
            std::unique_ptr<env_discovery::RecursiveWatcher> stopped;
            {
                std::lock_guard guard(self->lock);
                for (const auto& [rid, watch] : self->watches) {
                    if (watch == gone) {
                        stopped = self->remove(rid);
                        break;
                    }
                }
            }
        });
    }

    // Under `lock`. Ends watch `rid`; the watcher to stop outside the lock when no folder is
    // left (its thread may be waiting for the lock to deliver a last event).
    std::unique_ptr<env_discovery::RecursiveWatcher> remove(std::uint32_t rid) {
        auto found = watches.find(rid);
        std::shared_ptr<Watch> watch = std::move(found->second);
        watches.erase(found);
        watch->end();
        release(watch->folders);
        return watchers_of.empty() ? std::move(watcher) : nullptr;
    }

    // Under `lock`: the folders one watch no longer names.
    void release(const std::vector<Folder>& folders) {
        for (const auto& folder : folders) drop(folder.resolved);
    }

    // Under `lock`: one watch or lookout less of `folder`; with none left it is watched no more.
    void drop(const std::string& folder) {
        auto count = watchers_of.find(folder);
        if (--count->second > 0) return;
        watchers_of.erase(count);
        watcher->unwatch(folder);
        end_lookout(folder);
    }
};

FolderWatches::FolderWatches(asio::any_io_executor executor, std::chrono::milliseconds quiet)
    : impl_(std::make_shared<Impl>()) {
    impl_->executor = std::move(executor);
    impl_->quiet = quiet;
}

FolderWatches::~FolderWatches() {
    std::unique_ptr<env_discovery::RecursiveWatcher> stopped;  // stopped after the lock is released
    std::lock_guard guard(impl_->lock);
    for (auto& [rid, watch] : impl_->watches) watch->end();
    impl_->watches.clear();
    impl_->watchers_of.clear();
    impl_->lookouts.clear();
    stopped = std::move(impl_->watcher);
}

std::uint32_t FolderWatches::watch(std::vector<Folder> folders, Notify notify, const void* page) {
    std::unique_ptr<env_discovery::RecursiveWatcher> stopped;  // stopped after the lock is released
    // inotify watches a folder, not a name: two names of one folder (a link beside it) must share
    // its one watch, or the second would take over the first's reports.
    for (auto& folder : folders) {
        std::error_code ec;
        std::filesystem::path real = std::filesystem::weakly_canonical(folder.resolved, ec);
        if (!ec) folder.resolved = real.string();
    }
    std::lock_guard guard(impl_->lock);
    std::vector<Folder> added;
    for (const auto& folder : folders) {
        if (impl_->watchers_of[folder.resolved]++ > 0) {
            added.push_back(folder);
            continue;
        }
        try {
            if (!impl_->watcher) {
                impl_->watcher = std::make_unique<env_discovery::RecursiveWatcher>(
                    [impl = impl_.get()](env_discovery::FsNotification notification) {
                        if (const auto* event = std::get_if<FsEvent>(&notification)) impl->on_event(*event);
                    });
            }
            impl_->watcher->watch_folder(folder.resolved);
            added.push_back(folder);
        } catch (const std::exception& e) {  // a folder refused, or no inotify to be had
            impl_->watchers_of.erase(folder.resolved);
            impl_->release(added);
            if (impl_->watchers_of.empty()) stopped = std::move(impl_->watcher);
            throw std::runtime_error("failed to watch path: " + folder.named + ": " + e.what());
        }
    }
    const std::uint32_t rid = impl_->next_rid++;
    impl_->watches.emplace(rid, std::make_shared<Watch>(impl_->executor, std::move(folders), std::move(notify), page));
    return rid;
}

bool FolderWatches::unwatch(std::uint32_t rid) {
    std::unique_ptr<env_discovery::RecursiveWatcher> stopped;  // stopped after the lock is released
    std::lock_guard guard(impl_->lock);
    if (!impl_->watches.contains(rid)) return false;
    stopped = impl_->remove(rid);
    return true;
}

void FolderWatches::end_page(const void* page) {
    std::unique_ptr<env_discovery::RecursiveWatcher> stopped;  // stopped after the lock is released
    std::lock_guard guard(impl_->lock);
    std::vector<std::uint32_t> gone;
    for (const auto& [rid, watch] : impl_->watches) {
        if (watch->page == page) gone.push_back(rid);
    }
    for (const auto rid : gone) {
        if (auto last = impl_->remove(rid)) stopped = std::move(last);
    }
}

std::size_t FolderWatches::watched_count() const {
    std::lock_guard guard(impl_->lock);
    return impl_->watcher ? impl_->watcher->watched_count() : 0;
}

}  // namespace zarvo::host
