#pragma once
// Local stand-in until the shared wire helper lands; callers only see this one function.
#include <string>
#include <string_view>

namespace zarvo::terminal::detail {

/// Standard base64 (RFC 4648 alphabet) with '=' padding.
std::string base64_encode(std::string_view bytes);

}  // namespace zarvo::terminal::detail
