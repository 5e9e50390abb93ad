#pragma once
// Quick open: the entries under a folder whose relative path contains a text, ignoring case.
#include <cstdint>
#include <optional>
#include <string>

#include "fs_search/types.hpp"

namespace zarvo::fs_search {

inline constexpr std::uint32_t file_hit_limit_default = 200;
inline constexpr std::uint32_t file_hit_limit_max = 1'000;

/// Walks `root` in walk order and returns the entries whose lower-cased relative path
/// contains the trimmed, lower-cased `query`. Throws SearchError when the root is not a
/// directory. Blocking.
FileSearchResult search_file_names(const std::string& root, const std::string& query,
                                   std::optional<std::uint32_t> limit);

}  // namespace zarvo::fs_search
