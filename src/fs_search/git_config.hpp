#pragma once
// Where the user's global git excludes file is: core.excludesFile from ~/.gitconfig or
// $XDG_CONFIG_HOME/git/config (the former wins, as in git), else git's default location.
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::fs_search {

/// HOME when set and not empty, else the home directory of the user's password entry.
std::optional<std::string> home_directory();

/// The last value of core.excludesFile in one git configuration text, if any.
std::optional<std::string> config_excludes_file(std::string_view config_text);

/// Expands a leading "~" or "~user" as git does for path values.
std::string expand_user_path(const std::string& value);

/// The global excludes file to honour, whether or not it exists.
std::optional<std::string> global_excludes_path();

/// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> read_small_file(const std::string& path);

}  // namespace zarvo::fs_search
