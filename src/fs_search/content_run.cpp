/*
 * Applies the limits of one content search to each walk item, searches the regular files that
 * remain and passes their lines to a sink. The matcher comes from prepare_content_search and is
 * held by the ContentRun. Concurrent visits coordinate through the run's atomic counters and
 * truncated flag: a visit that meets a limit sets the flag and answers quit.
 */
#include "fs_search/content_run.hpp"

#include <algorithm>

#include "fs_search/search_error.hpp"
#include "fs_search/unicode_text.hpp"
#include "fs_search/walk_config.hpp"
#include "wire/utf8.hpp"

namespace zarvo::fs_search {

// An absent option takes its default and a given one is only capped from above: 50'000 results
// become 20'000, while 0 stays 0 and makes the first visit quit.
ContentRun::ContentRun(std::string root_, std::shared_ptr<const ContentMatcher> matcher_,
                       const ContentSearchOptions& options)
    : root(std::move(root_)),
      matcher(std::move(matcher_)),
      max_results(options.maxResults ? std::min(*options.maxResults, match_limit_max) : match_limit_default),
      max_per_file(options.maxPerFile ? std::min(*options.maxPerFile, per_file_limit_max) : per_file_limit_default) {}

WalkState visit_content_entry(ContentRun& run, LineSearcher& searcher, FileMatchesSink& sink, const WalkItem& item) {
    if (run.entries_visited.fetch_add(1, std::memory_order_relaxed) >= walk_entry_budget) {
        run.truncated.store(true, std::memory_order_relaxed);
        return WalkState::quit;
    }
    const std::uint64_t charged = run.matches_charged.load(std::memory_order_relaxed);
    if (charged >= run.max_results) {
        run.truncated.store(true, std::memory_order_relaxed);
        return WalkState::quit;
    }
    if (item.error != 0 || item.type != EntryType::regular) return WalkState::proceed;
    // Other threads may have charged past the maximum since: the remaining room never wraps.
    const std::uint64_t room = run.max_results - std::min(run.max_results, charged);
    // With 1'950 of 2'000 results charged and 200 allowed per file, the cap is 50. Threads that
    // read the same total get the same room, so together they can deliver more than max_results.
    const auto cap = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, run.max_per_file));
    const std::string path(item.path);
    std::vector<LineMatch> lines = search_file(searcher, *run.matcher, path, cap);
    if (lines.empty()) return WalkState::proceed;
    // Counted before the move below empties the claim on lines.
    const std::uint64_t count = lines.size();
    sink.deliver(FileMatches{wire::utf8_lossy(path), display_rel_path(path, run.root), std::move(lines)});
    // fetch_add answers the total before this file, hence the second count; landing exactly on the
    // maximum also sets truncated.
    if (run.matches_charged.fetch_add(count, std::memory_order_relaxed) + count >= run.max_results) {
        run.truncated.store(true, std::memory_order_relaxed);
        return WalkState::quit;
    }
    return WalkState::proceed;
}

std::shared_ptr<const ContentMatcher> prepare_content_search(const std::string& root, const std::string& query,
                                                             const ContentSearchOptions& options) {
    // Tested before the root, so a blank query answers null even when the root is not a directory.
    if (trim_unicode_space(query).empty()) return nullptr;
    if (!is_directory(root)) throw not_a_directory(root);
    return build_content_matcher(query, options);
}

}  // namespace zarvo::fs_search
