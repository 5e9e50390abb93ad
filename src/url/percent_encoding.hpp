#pragma once
// The percent-encode sets of URLs, and percent-encoding and -decoding with them.
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace zarvo::url::detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(char32_t c, EncodeSet set);

// Appends `c` to `out`, as its percent-encoded UTF-8 bytes when it is in `set`.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// Percent-encodes every code point of UTF-8 `text` that is in `set`.
std::string percent_encode(std::string_view text, EncodeSet set);

}  // namespace zarvo::url::detail
