#pragma once
// UTF-8 checks for text that comes from the operating system (paths, process output), which may
// hold any bytes while the wire carries only valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo::wire {

bool is_valid_utf8(std::string_view text);

// Length of the longest prefix of `text` that is valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal subpart
// (the Unicode/WHATWG practice): an overlong lead, a surrogate or a stray continuation byte each
// become one U+FFFD per byte, a truncated sequence one U+FFFD for the whole of it.
std::string utf8_lossy(std::string_view text);

// Appends utf8_lossy(text) to `out`.
void append_utf8_lossy(std::string& out, std::string_view text);

}  // namespace zarvo::wire
