#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::runtime {

/// Finds `name` as exec would along `path_text` (':'-separated): a name containing '/' is returned as
/// given; otherwise the first `<dir>/<name>` that is an executable regular file. Empty entries are skipped
/// rather than meaning the current directory, so a stray ':' never runs a program from wherever we are.
std::optional<std::string> find_program(std::string_view name, std::string_view path_text);

/// The PATH a child will search: PATH of `environment` when one is given ("KEY=VALUE" entries), else the
/// parent's own; when that has no PATH, the system's default search path (as exec uses).
std::string child_path_text(const std::optional<std::vector<std::string>>& environment);

}  // namespace zarvo::runtime
