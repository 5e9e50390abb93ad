#pragma once
// Where a test may write: a fresh directory of its own under the system's temporary folder.

#include <filesystem>
#include <string>

namespace zarvo::testing {

/// Creates a new, empty directory named "<prefix>-XXXXXX" under the temporary folder ($TMPDIR, else
/// /tmp) and returns its path; the caller removes it. Throws std::filesystem::filesystem_error.
std::filesystem::path make_temp_directory(const std::string& prefix);

}  // namespace zarvo::testing
