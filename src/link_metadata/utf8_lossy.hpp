#pragma once
// Page bodies are read as UTF-8 whatever they declare.
#include <string>
#include <string_view>

namespace zarvo::link_metadata::detail {

// `bytes` as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zarvo::link_metadata::detail
