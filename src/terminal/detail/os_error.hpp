#pragma once
// Failures of system calls carry the failing step and the system's own message text.
#include <cerrno>
#include <string>
#include <system_error>

namespace zarvo::terminal::detail {

/// A std::system_error whose what() reads "<step>: <system message>".
inline std::system_error os_error(const std::string& step, int err = errno) {
    return std::system_error(err, std::generic_category(), step);
}

}  // namespace zarvo::terminal::detail
