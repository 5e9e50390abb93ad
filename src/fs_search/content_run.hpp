#pragma once
// The state one content search shares between its walker threads, and the per-entry rules
// both the collected and the streamed search apply: the walk budget, the global cap, the
// per-file cap and where a file's lines go.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "fs_search/content_matcher.hpp"
#include "fs_search/line_searcher.hpp"
#include "fs_search/types.hpp"
#include "fs_search/walker.hpp"

namespace zarvo::fs_search {

inline constexpr std::uint32_t match_limit_default = 2'000;
inline constexpr std::uint32_t match_limit_max = 20'000;
inline constexpr std::uint32_t per_file_limit_default = 200;
inline constexpr std::uint32_t per_file_limit_max = 2'000;

/// Where the files with matches go: a locked list, or the frontend channel.
class FileMatchesSink {
public:
    virtual ~FileMatchesSink() = default;
    virtual void deliver(FileMatches file) = 0;
};

struct ContentRun {
    ContentRun(std::string root, std::shared_ptr<const ContentMatcher> matcher, const ContentSearchOptions& options);

    std::string root;
    std::shared_ptr<const ContentMatcher> matcher;
    std::uint64_t max_results;
    std::uint32_t max_per_file;
    std::atomic<std::uint64_t> entries_visited{0};
    std::atomic<std::uint64_t> matches_charged{0};
    std::atomic<bool> truncated{false};
};

/// Handles one walk item of a content search: counts it against the budget, searches a
/// regular file under the caps and hands its lines to `sink`.
WalkState visit_content_entry(ContentRun& run, LineSearcher& searcher, FileMatchesSink& sink, const WalkItem& item);

/// Checks the query and the root and builds the matcher. Answers null for a query that is
/// blank; throws SearchError for a root that is not a directory or a pattern that fails.
std::shared_ptr<const ContentMatcher> prepare_content_search(const std::string& root, const std::string& query,
                                                             const ContentSearchOptions& options);

}  // namespace zarvo::fs_search
