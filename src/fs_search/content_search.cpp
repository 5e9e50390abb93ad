/*
 * Runs a content search to its end and returns the files with matches as one sorted list. Each
 * visitor made for the parallel walk has its own LineSearcher, while all of them refer to one
 * ContentRun and one locked CollectSink. The list is taken from the sink after the walk.
 */
#include "fs_search/content_search.hpp"

#include <algorithm>
#include <mutex>

#include "fs_search/content_run.hpp"
#include "fs_search/walk_config.hpp"

namespace zarvo::fs_search {
namespace {

class CollectSink final : public FileMatchesSink {
public:
    void deliver(FileMatches file) override {
        std::lock_guard lock(mutex_);
        files_.push_back(std::move(file));
    }
    // Takes no lock, so it may be called only once no visitor can still deliver.
    std::vector<FileMatches> take() { return std::move(files_); }

private:
    std::mutex mutex_;
    std::vector<FileMatches> files_;
};

class CollectVisitor final : public WalkVisitor {
public:
    CollectVisitor(ContentRun& run, CollectSink& sink) : run_(run), sink_(sink) {}
    WalkState visit(const WalkItem& item) override { return visit_content_entry(run_, searcher_, sink_, item); }

private:
    ContentRun& run_;
    CollectSink& sink_;
    LineSearcher searcher_;
};

}  // namespace

ContentSearchResult search_contents(const std::string& root, const std::string& query,
                                    const ContentSearchOptions& options) {
    ContentSearchResult result;
    auto matcher = prepare_content_search(root, query, options);
    if (!matcher) return result;
    ContentRun run(root, std::move(matcher), options);
    CollectSink sink;
    // Visitors keep references to run and sink, which must outlive them.
    build_walker(root).run_parallel([&] { return std::make_unique<CollectVisitor>(run, sink); });
    result.files = sink.take();
    // Threads deliver in no fixed order; sorting by rel makes the result order repeatable.
    std::stable_sort(result.files.begin(), result.files.end(),
                     [](const FileMatches& a, const FileMatches& b) { return a.rel < b.rel; });
    result.truncated = run.truncated.load();
    return result;
}

}  // namespace zarvo::fs_search
