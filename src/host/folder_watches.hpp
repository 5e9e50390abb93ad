#pragma once
// The folders the page watches through "plugin:fs|watch". Each folder is watched alone (its own
// entries, never those below it), once however many watches name it, and only while one does:
// with no watch left, no inotify watch or thread remains. A watch's page hears of a change at
// once and then at most once per quiet period while changes keep coming, so a cell that writes a
// thousand files costs the page a few listings, not a thousand.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::host {

class FolderWatches {
public:
    /// Tells a watch's page which of its folders changed, as it named them; false when the page
    /// is gone, which ends the watch.
    using Notify = std::function<bool(std::vector<std::string> folders)>;

    /// One folder as the page named it, and the path the file-access scope let through (links in
    /// it are followed here, so that every name of one folder shares its watch).
    struct Folder {
        std::string named;
        std::string resolved;
    };

    /// Quiet periods are timed on `executor`.
    FolderWatches(boost::asio::any_io_executor executor, std::chrono::milliseconds quiet);
    ~FolderWatches();
    FolderWatches(const FolderWatches&) = delete;
    FolderWatches& operator=(const FolderWatches&) = delete;

    /// Starts one watch of `folders` for `page`; its handle, for `unwatch`. A folder that cannot
    /// be watched fails the whole watch, as "failed to watch path: " + the named path + the
    /// system's reason, and leaves none of its folders watched.
    std::uint32_t watch(std::vector<Folder> folders, Notify notify, const void* page);

    /// Ends the watch `rid`; false when there is none.
    bool unwatch(std::uint32_t rid);

    /// Ends every watch of `page`, which is gone (closed, crashed or replaced by a new document)
    /// and will never unwatch them itself.
    void end_page(const void* page);

    /// How many folders the system watches now.
    std::size_t watched_count() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zarvo::host
