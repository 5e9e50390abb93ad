#pragma once
// The Python version a virtual environment records in its "pyvenv.cfg".

#include <optional>
#include <string>

namespace zarvo::env_discovery {

/// The version from `<dir>/pyvenv.cfg`: the first "version_info" line with a non-empty value, or
/// the first "version" line whose value starts with a digit; none when the file cannot be read as
/// UTF-8 or no line gives one.
std::optional<std::string> read_pyvenv_version(const std::string& dir);

/// Whether `<dir>/pyvenv.cfg` reads as UTF-8 and contains `needle` (after lower-casing the file
/// when `lower_case`); false when it cannot be read.
bool pyvenv_mentions(const std::string& dir, std::string_view needle, bool lower_case);

}  // namespace zarvo::env_discovery
