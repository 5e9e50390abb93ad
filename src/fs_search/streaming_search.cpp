/*
 * Searches file contents over a parallel walk and hands each file's matches to the caller's
 * callback, then closes with a done event. A shared counter decides which search is current:
 * visitors compare it with the number their search was given and quit on a mismatch. The visitors
 * of one search share its run record and sink, while each has its own line searcher.
 */
#include "fs_search/streaming_search.hpp"

#include <mutex>

#include "fs_search/content_run.hpp"
#include "fs_search/walk_config.hpp"

namespace zarvo::fs_search {
namespace {

// Match events leave the walker threads one at a time, so the channel sees whole messages
// in the order files finish.
class StreamSink final : public FileMatchesSink {
public:
    explicit StreamSink(const SearchEventSink& on_event) : on_event_(on_event) {}
    void deliver(FileMatches file) override { send(SearchMatch{std::move(file)}); }
    void send(const SearchEvent& event) {
        std::lock_guard lock(mutex_);
        if (on_event_) on_event_(event);  // a channel that is gone fails silently
    }

private:
    // Held by reference, so the callback must outlive the sink; the sink is a local of the search
    // call, which keeps that true.
    const SearchEventSink& on_event_;
    std::mutex mutex_;
};

class StreamVisitor final : public WalkVisitor {
public:
    StreamVisitor(ContentRun& run, StreamSink& sink, const std::atomic<std::uint64_t>& generation, std::uint64_t mine)
        : run_(run), sink_(sink), generation_(generation), mine_(mine) {}

    WalkState visit(const WalkItem& item) override {
        // Relaxed order is enough because the counter guards no other data; a late read only
        // delays the stop.
        if (generation_.load(std::memory_order_relaxed) != mine_) {
            // Stopped before the walk ended: the results are partial, and the panel must say so.
            run_.truncated.store(true, std::memory_order_relaxed);
            return WalkState::quit;
        }
        return visit_content_entry(run_, searcher_, sink_, item);
    }

private:
    ContentRun& run_;
    StreamSink& sink_;
    const std::atomic<std::uint64_t>& generation_;
    std::uint64_t mine_;
    LineSearcher searcher_;
};

}  // namespace

void search_contents_streaming(const std::string& root, const std::string& query, const ContentSearchOptions& options,
                               const SearchEventSink& on_event,
                               std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                               std::uint64_t search_generation) {
    StreamSink sink(on_event);
    auto matcher = prepare_content_search(root, query, options);
    // Without a matcher no walk starts, and the search ends as complete rather than truncated.
    if (!matcher) {
        sink.send(SearchDone{false});
        return;
    }
    ContentRun run(root, std::move(matcher), options);
    build_walker(root).run_parallel(
        [&] { return std::make_unique<StreamVisitor>(run, sink, *generation, search_generation); });
    // run_parallel has joined its threads by now, so done follows the last match and the flag
    // holds every visitor's store.
    sink.send(SearchDone{run.truncated.load()});
}

void search_in_files_streaming(SearchState& state, const std::string& root, const std::string& query,
                               const ContentSearchOptions& options, const SearchEventSink& on_event) {
    // Advancing first stops older searches even if this one then throws.
    const std::uint64_t mine = state.advance();
    search_contents_streaming(root, query, options, on_event, state.generation(), mine);
}

// No search owns the new number, so the running ones all mismatch.
void cancel_content_search(SearchState& state) { state.advance(); }

}  // namespace zarvo::fs_search
