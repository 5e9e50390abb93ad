/*
 * Walks a folder and collects the entries whose relative path holds the query, both lower-cased
 * first. A query that is blank after trimming gives an empty result before the root is checked, so
 * it does not throw for a bad root. The walk stops at the hit limit or the entry budget and
 * reports that as truncated.
 */
#include "fs_search/name_search.hpp"

#include <algorithm>

#include "fs_search/search_error.hpp"
#include "fs_search/unicode_text.hpp"
#include "fs_search/walk_config.hpp"
#include "wire/utf8.hpp"

namespace zarvo::fs_search {
namespace {

bool same_path(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return display_rel_path(a, b).empty() && display_rel_path(b, a).empty();
}

}  // namespace

FileSearchResult search_file_names(const std::string& root, const std::string& query,
                                   std::optional<std::uint32_t> limit) {
    FileSearchResult result;
    const std::string needle = unicode_lower(trim_unicode_space(query));
    if (needle.empty()) return result;
    // A limit of 5000 becomes 1000; the default applies only when no limit is given, so 0 stays 0.
    const std::size_t hit_limit = limit ? std::min(*limit, file_hit_limit_max) : file_hit_limit_default;
    if (!is_directory(root)) throw not_a_directory(root);
    result.hits.reserve(std::min<std::size_t>(hit_limit, 64));

    std::uint64_t handled = 0;
    build_walker(root).run([&](const WalkItem& item) {
        if (item.error != 0) return WalkState::proceed;
        // Tested when a further entry arrives, so a walk that ends exactly at the limit is not
        // marked truncated.
        if (handled >= walk_entry_budget || result.hits.size() >= hit_limit) {
            result.truncated = true;
            return WalkState::quit;
        }
        ++handled;
        if (item.depth == 0 && same_path(item.path, root)) return WalkState::proceed;
        const std::string rel = display_rel_path(item.path, root);
        if (unicode_lower(rel).find(needle) != std::string::npos)
            result.hits.push_back(FileHit{wire::utf8_lossy(item.path), rel, wire::utf8_lossy(item.name),
                                          item.type == EntryType::directory});
        return WalkState::proceed;
    });
    return result;
}

}  // namespace zarvo::fs_search
