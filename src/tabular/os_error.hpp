#pragma once

#include <string>

namespace zarvo::tabular {

/// The operating system's text for an errno value, with its number: "No such file or directory (os error 2)".
std::string os_error_text(int error);

/// Reads a whole file; throws `TableError` with `os_error_text` when it cannot be opened or read.
std::string read_whole_file(const std::string& path);

}  // namespace zarvo::tabular
