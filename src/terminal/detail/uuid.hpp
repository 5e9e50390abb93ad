#pragma once
// Local stand-in until the shared wire helper lands; callers only see this one function.
#include <string>

namespace zarvo::terminal::detail {

/// A random version-4 UUID as hyphenated lower-case text, from the kernel's random source.
std::string random_uuid();

}  // namespace zarvo::terminal::detail
