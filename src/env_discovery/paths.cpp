/*
 * Splits, joins and compares path texts, and wraps the file-system and environment lookups that
 * discovery uses. `last_component`, `parent_path` and `component_key` all build on
 * `path_components`, so they agree on what counts as a component. The text functions never touch
 * the disk. The lookups report failure as false, none or the unchanged input instead of throwing
 * an error of their own.
 */
#include "env_discovery/paths.hpp"

#include "runtime/regular_file.hpp"

#include "shell_env.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace zarvo::env_discovery {

// "/x//y/./" gives "/", "x", "y", while "./x" keeps its leading ".". The parts are views into
// `path`, so its text must outlive them.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.empty() && path.front() == '/') parts.emplace_back("/");
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
        pos = end + 1;
    }
    return parts;
}

std::optional<std::string_view> last_component(std::string_view path) {
    const auto parts = path_components(path);
    if (parts.empty()) return std::nullopt;
    std::string_view last = parts.back();
    // ".." is refused because the directory's real name cannot be told from the text.
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return last;
}

std::optional<std::string> parent_path(std::string_view path) {
    const auto parts = path_components(path);
    if (parts.empty() || (parts.size() == 1 && parts.front() == "/")) return std::nullopt;
    std::string parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // The root component already ends in '/', so "/x/y" gives "/x" and not "//x".
        if (!parent.empty() && parent.back() != '/') parent.push_back('/');
        parent.append(parts[i].data(), parts[i].size());
    }
    return parent;
}

std::string join_path(std::string_view base, std::string_view name) {
    std::string joined(base);
    // An absolute `name` does not replace the base, unlike with `std::filesystem`: "/x" and "/y"
    // give "/x//y".
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

bool same_components(std::string_view a, std::string_view b) { return same_path_components(a, b); }

std::string component_key(std::string_view path) {
    std::string key;
    for (std::string_view part : path_components(path)) {
        // '\0' cannot occur in a path, so the key separates components without ambiguity.
        key += part;
        key += '\0';
    }
    return key;
}

std::string canonical_or_self(const std::string& path) {
    // With a null buffer `realpath` allocates the result with `malloc`, hence the release through
    // `free`.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// `stat` follows links, so a dangling link counts as missing.
bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::vector<std::string>> list_directory(const std::string& path) {
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(path.c_str()));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Copied at once, because the next `readdir` may overwrite the entry.
        names.emplace_back(name);
    }
    return names;
}

std::optional<std::string> read_file(const std::string& path) {
    // A locator past its deadline must not wait on a named pipe in a file's place.
    return runtime::read_regular_file(path);
}

// Returns a copy, since a later change to the environment can invalidate the pointer from
// `getenv`.
std::optional<std::string> environment_variable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> home_text() {
    if (auto home = home_directory()) return home->string();
    return std::nullopt;
}

}  // namespace zarvo::env_discovery
