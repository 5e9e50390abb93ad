#pragma once
// Path texts as discovery treats them: byte strings split at '/', where repeated separators, a
// trailing separator and "." components after the first make no difference. std::filesystem's
// filename() and parent_path() answer differently for "/x/envs/ml/" and "/", hence these.
// Every file-system test here follows symbolic links.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::env_discovery {

/// The components of `path`: "/" first for an absolute path, then every non-empty part, with "."
/// kept only as the first component.
std::vector<std::string_view> path_components(std::string_view path);

/// The last component when it is a name ("ml" for "/x/envs/ml/"); none for "/", "", "..".
std::optional<std::string_view> last_component(std::string_view path);

/// The path without its last component ("/x" for "/x/y/", "/" for "/x", "" for "x"); none for
/// "/" and "".
std::optional<std::string> parent_path(std::string_view path);

/// `base` joined with `name`: a '/' between them unless `base` is empty or already ends with one.
std::string join_path(std::string_view base, std::string_view name);

/// Equal component sequences (no file-system lookup).
bool same_components(std::string_view a, std::string_view b);

/// One text per class of `same_components`, for sets of paths.
std::string component_key(std::string_view path);

/// The absolute path with symbolic links resolved, or `path` itself when that fails.
std::string canonical_or_self(const std::string& path);

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

/// The entry names of a directory in the order the system returns them ("." and ".." left out);
/// none when it cannot be opened.
std::optional<std::vector<std::string>> list_directory(const std::string& path);

/// The whole file's bytes, or none when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

/// The value of an environment variable, or none when it is not set.
std::optional<std::string> environment_variable(const char* name);

/// The home directory (HOME when set and not empty, else the password database), as text.
std::optional<std::string> home_text();

}  // namespace zarvo::env_discovery
