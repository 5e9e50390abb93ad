#include "host/fs_scope.hpp"

#include "host/wildcard.hpp"

#include <algorithm>
#include <cctype>
#include <span>

namespace zarvo::host {
namespace {

std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('/', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool same_letter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

/// "*" and "?" inside one component.
bool component_matches(std::string_view pattern, std::string_view name) {
    if (name.starts_with('.') && !pattern.starts_with('.')) return false;
    return wildcard_match(pattern, name, true, same_letter);
}

bool components_match(std::span<const std::string_view> pattern, std::span<const std::string_view> path) {
    if (pattern.empty()) return path.empty();
    if (pattern.front() == "**") {
        // "**" takes zero or more components, none of them hidden.
        for (std::size_t taken = 0; taken <= path.size(); ++taken) {
            if (components_match(pattern.subspan(1), path.subspan(taken))) return true;
            if (taken < path.size() && path[taken].starts_with('.')) return false;
        }
        return false;
    }
    return !path.empty() && component_matches(pattern.front(), path.front()) &&
           components_match(pattern.subspan(1), path.subspan(1));
}

}  // namespace

bool scope_pattern_matches(std::string_view pattern, std::string_view path) {
    auto pattern_parts = components(pattern);
    auto path_parts = components(path);
    return components_match(pattern_parts, path_parts);
}

namespace {

/// `path` with its deepest existing ancestor made canonical (its links followed) and what does not
/// exist yet appended as written, so a link planted there cannot lead the check astray.
std::filesystem::path canonical_as_far_as_it_exists(const std::filesystem::path& path, std::string_view given) {
    namespace fs = std::filesystem;
    fs::path existing = path;
    fs::path rest;
    std::error_code ec;
    while (!fs::exists(existing, ec)) {
        if (!existing.has_relative_path()) break;
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    fs::path canonical = fs::canonical(existing, ec);
    if (ec) throw ForbiddenPath(given);
    fs::path resolved = rest.empty() ? canonical : canonical / rest;
    std::string text = resolved.generic_string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

void FsScope::judge(const std::filesystem::path& path, std::string_view given) const {
    const std::string text = path.generic_string();
    auto matches = [&](const std::string& pattern) { return scope_pattern_matches(pattern, text); };
    if (std::none_of(allowed.begin(), allowed.end(), matches) || std::any_of(denied.begin(), denied.end(), matches)) {
        throw ForbiddenPath(given);
    }
}

std::filesystem::path FsScope::resolve(std::string_view given) const {
    namespace fs = std::filesystem;
    fs::path path(given);
    if (given.empty() || !path.is_absolute() || given.find('\0') != std::string_view::npos) throw ForbiddenPath(given);
    for (const auto& part : path) {
        if (part == "..") throw ForbiddenPath(given);
    }
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    // The last component is judged as named: a link there is the entry the call is about.
    fs::path resolved = normal.has_relative_path()
                            ? canonical_as_far_as_it_exists(normal.parent_path(), given) / normal.filename()
                            : canonical_as_far_as_it_exists(normal, given);
    judge(resolved, given);
    return resolved;
}

std::filesystem::path FsScope::resolve_followed(std::string_view given) const {
    namespace fs = std::filesystem;
    fs::path named = resolve(given);
    // Links are followed by hand as far as they go, so a dangling one is judged by where it
    // points too, not only by its own name.
    fs::path leads_to = named;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(leads_to, ec); ++hops) {
        fs::path target = fs::read_symlink(leads_to, ec);
        if (ec) break;
        leads_to = (target.is_absolute() ? target : leads_to.parent_path() / target).lexically_normal();
        leads_to = canonical_as_far_as_it_exists(leads_to.parent_path(), given) / leads_to.filename();
    }
    judge(canonical_as_far_as_it_exists(leads_to, given), given);
    return named;
}

}  // namespace zarvo::host
