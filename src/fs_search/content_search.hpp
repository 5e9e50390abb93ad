#pragma once
// Search in files, collected: every file's matching lines, sorted by relative path.
#include <string>

#include "fs_search/types.hpp"

namespace zarvo::fs_search {

/// Searches the regular files under `root` in parallel. Throws SearchError for a root that
/// is not a directory or a pattern that does not compile. Blocking.
ContentSearchResult search_contents(const std::string& root, const std::string& query,
                                    const ContentSearchOptions& options);

}  // namespace zarvo::fs_search
