#pragma once
// Repository markers of a directory and the exclude file of the repository they open.
#include <optional>
#include <string>

namespace zarvo::fs_search {

/// The "info/exclude" file of the repository whose ".git" entry lives in `dir`. A ".git"
/// file names the git directory with "gitdir: <path>" (relative to `dir`); a "commondir"
/// file inside that directory (a linked worktree) leads to the shared one.
std::optional<std::string> repository_exclude_file(const std::string& dir, bool dot_git_is_file);

}  // namespace zarvo::fs_search
