#pragma once

#include "wire/os_error.hpp"

#include <string>

namespace zarvo::tabular {

using wire::os_error_text;

/// Reads a whole file; throws `TableError` with `os_error_text` when it cannot be opened or read.
std::string read_whole_file(const std::string& path);

}  // namespace zarvo::tabular
