#pragma once
// Git's glob matching for ignore patterns: '*' and '?' stop at '/', "**" between slashes
// crosses directories, bracket classes with '!'/'^' negation, ranges and [:name:] classes,
// and backslash escapes.
#include <string_view>

namespace zarvo::fs_search {

/// True when `text` (a path relative to the ignore file, or a bare name) matches `pattern`.
bool wildmatch(std::string_view pattern, std::string_view text);

}  // namespace zarvo::fs_search
