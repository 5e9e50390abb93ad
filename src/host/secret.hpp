#pragma once
// Per-process secrets that keep other callers off the page's channel to the core: the browser
// host's token and the window host's message key.

#include <string>
#include <string_view>

namespace zarvo::host {

/// 256 random bits from the system's generator, as 64 lower-case hex digits.
std::string fresh_secret();

/// Compares in time that depends only on the lengths, so a wrong guess teaches nothing.
bool same_secret(std::string_view given, std::string_view expected);

}  // namespace zarvo::host
