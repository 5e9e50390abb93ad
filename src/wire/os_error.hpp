#pragma once

#include <string>

namespace zarvo::wire {

/// The operating system's text for an errno value, with its number, as the page is shown one:
/// "No such file or directory (os error 2)".
std::string os_error_text(int error);

}  // namespace zarvo::wire
