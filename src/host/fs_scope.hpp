#pragma once
// The file-access scope: which paths the page may read and write through the "fs" plug-in.
// Patterns match case-insensitively by path component; "*" and "?" stay inside one component,
// "**" spans any number of them, and a component that begins with "." (a hidden file or folder)
// is matched only by a pattern component that itself begins with ".".

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::host {

/// True when `path` (absolute, "/"-separated) matches `pattern`.
bool scope_pattern_matches(std::string_view pattern, std::string_view path);

/// A path the scope refused; its text is "forbidden path: " + the path as given.
class ForbiddenPath : public std::runtime_error {
public:
    explicit ForbiddenPath(std::string_view path) : std::runtime_error("forbidden path: " + std::string(path)) {}
};

struct FsScope {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;

    /// The path the user named, to act on as itself: absolute, without "..", its folder made
    /// canonical through the deepest existing ancestor and the rest appended unchanged, so a
    /// symbolic link as the last component stays the link. It must match an allowed pattern and
    /// no denied one. Throws `ForbiddenPath` otherwise.
    std::filesystem::path resolve(std::string_view path) const;

    /// `resolve`, for a call that reads through the path: where a symbolic link leads (made
    /// canonical as far as it exists) must pass the same check.
    std::filesystem::path resolve_followed(std::string_view path) const;

private:
    void judge(const std::filesystem::path& path, std::string_view given) const;
};

}  // namespace zarvo::host
