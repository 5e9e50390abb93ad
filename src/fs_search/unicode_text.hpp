#pragma once
// The Unicode text operations the searches need: trimming white space, lower-casing
// and character columns.
#include <cstdint>
#include <string>
#include <string_view>

namespace zarvo::fs_search {

/// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_space(std::string_view text);

/// The full Unicode lower-case mapping of UTF-8 text.
std::string unicode_lower(std::string_view text);

/// Number of Unicode scalar values of UTF-8 `text` that begin before `offset` (clamped to
/// the text's length).
std::uint32_t char_column(std::string_view text, std::size_t offset);

}  // namespace zarvo::fs_search
