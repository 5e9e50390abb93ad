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

/// `found`, a file looked up along a PATH, named from our own working directory when the entry that
/// held it was relative (".", "bin"). A child started in another directory then runs the very file
/// that was looked at, never one of the same name in a folder the caller chose for it.
std::string anchored_in_our_directory(std::string found);

/// The file to start for `program` along `path_text`: `find_program`'s answer, anchored in our
/// directory when the PATH gave it. A name with a slash is the caller's own and stays as given, to be
/// taken from the child's directory as "cd dir && ./x" would.
std::optional<std::string> program_to_start(std::string_view program, std::string_view path_text);

/// The PATH a child will search: PATH of `environment` when one is given ("KEY=VALUE" entries), else the
/// parent's own; when that has no PATH, the system's default search path (as exec uses).
std::string child_path_text(const std::optional<std::vector<std::string>>& environment);

}  // namespace zarvo::runtime
