/*
 * Finds the path of a repository's exclude file by following two redirections: a ".git" file
 * naming the real git directory, then a commondir file naming the shared one. An unusable ".git"
 * file gives nullopt; the returned path is not checked to exist.
 */
#include "fs_search/repo_detection.hpp"

#include "fs_search/git_config.hpp"

namespace zarvo::fs_search {
namespace {

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

std::string resolve(const std::string& base, const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return base + "/" + path;
}

}  // namespace

std::optional<std::string> repository_exclude_file(const std::string& dir, bool dot_git_is_file) {
    std::string git_dir = dir + "/.git";
    if (dot_git_is_file) {
        const auto text = read_small_file(git_dir);
        if (!text) return std::nullopt;
        const std::string line = first_line(*text);
        constexpr std::string_view prefix = "gitdir:";
        if (!line.starts_with(prefix)) return std::nullopt;
        std::string target = line.substr(prefix.size());
        while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.erase(0, 1);
        if (target.empty()) return std::nullopt;
        // A relative target counts from dir: "gitdir: ../m" in "/r/x" gives "/r/x/../m".
        git_dir = resolve(dir, target);
    }
    if (const auto common = read_small_file(git_dir + "/commondir")) {
        const std::string line = first_line(*common);
        // Relative to the git directory, so "../.." in "/r/.git/worktrees/w" leads to "/r/.git".
        if (!line.empty()) git_dir = resolve(git_dir, line);
    }
    return git_dir + "/info/exclude";
}

}  // namespace zarvo::fs_search
