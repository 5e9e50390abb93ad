#pragma once
#include <string_view>

namespace zarvo::link_metadata {

// `text` without the Unicode White_Space characters at either end; inner text is untouched.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace zarvo::link_metadata
