#pragma once
// Byte-level scanning on the hot path of content search.
#include <cstddef>
#include <string_view>

namespace zarvo::fs_search {

/// Offset of the first occurrence of `needle` in `hay` at or after `from`, or npos.
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from);

/// Number of line feeds in `bytes`.
std::size_t count_line_feeds(std::string_view bytes);

}  // namespace zarvo::fs_search
