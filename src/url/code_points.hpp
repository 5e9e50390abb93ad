#pragma once
// Conversions between UTF-8 text and code points for the URL parser.
#include <string>
#include <string_view>

namespace zarvo::url::detail {

// Decodes UTF-8; every ill-formed sequence becomes one U+FFFD, as browsers decode.
std::u32string decode_utf8(std::string_view text);

// Decodes the code point starting at byte `i` into `out` (U+FFFD for an ill-formed
// sequence) and answers the index of the byte after it.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out);

std::string encode_utf8(std::u32string_view text);

inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= U'a' && (c | 0x20) <= U'z'; }
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_hex_digit(char32_t c) { return is_ascii_digit(c) || ((c | 0x20) >= U'a' && (c | 0x20) <= U'f'); }
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 0x20 : c; }

}  // namespace zarvo::url::detail
