#pragma once
// Byte-order marks at the start of a file: UTF-8's is dropped, UTF-16's (either byte order)
// makes the content transcoded to UTF-8; anything else is searched as it is.
#include <string>
#include <string_view>

namespace zarvo::fs_search {

enum class ByteOrderMark { none, utf8, utf16le, utf16be };

/// The mark at the start of `head` (the first up to three bytes of a file).
ByteOrderMark sniff_bom(std::string_view head);

/// Length of the mark in bytes.
std::size_t bom_length(ByteOrderMark bom);

/// UTF-16 bytes (after the mark) as UTF-8; unpaired surrogates and a trailing odd byte
/// become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);

}  // namespace zarvo::fs_search
