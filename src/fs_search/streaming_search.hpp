#pragma once
// Search in files, streamed: each file with matches goes out as soon as it is searched,
// then one final done. A newer streamed search or a cancel supersedes a running one through
// the application-wide generation counter.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fs_search/types.hpp"

namespace zarvo::fs_search {

/// Delivers one event to the frontend; false when it could not (ignored by the search).
using SearchEventSink = std::function<bool(const SearchEvent&)>;

/// The shared generation counter of streamed searches. Running walks keep it alive.
class SearchState {
public:
    SearchState() : generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

    /// Advances the counter and returns the new value: the caller's generation number.
    std::uint64_t advance() { return generation_->fetch_add(1) + 1; }

    std::shared_ptr<const std::atomic<std::uint64_t>> generation() const { return generation_; }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
};

/// Runs one streamed search whose generation number is `search_generation`; stops early
/// once `generation` moves on. Sends "done" last unless it throws SearchError (root not a
/// directory, bad pattern), in which case nothing is sent. Blocking.
void search_contents_streaming(const std::string& root, const std::string& query, const ContentSearchOptions& options,
                               const SearchEventSink& on_event,
                               std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                               std::uint64_t search_generation);

/// The body of "search_in_files_streaming": takes a generation number, then searches.
void search_in_files_streaming(SearchState& state, const std::string& root, const std::string& query,
                               const ContentSearchOptions& options, const SearchEventSink& on_event);

/// The body of "cancel_content_search": every streamed search running now stops.
void cancel_content_search(SearchState& state);

}  // namespace zarvo::fs_search
