/*
 * Builds the search failure whose text names the offending root.
 */
#include "fs_search/search_error.hpp"

namespace zarvo::fs_search {

SearchError not_a_directory(const std::string& root) { return SearchError("not a directory: " + root); }

}  // namespace zarvo::fs_search
