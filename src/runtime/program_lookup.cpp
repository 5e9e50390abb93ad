/*
 * Turns a program name into the file to start. `child_path_text` yields the ':'-separated text to
 * search, `program_to_start` passes such a text to `find_program`, and a hit under a relative
 * entry is then joined to our working directory. Names with a slash bypass both the search and the
 * disk checks.
 */
#include "runtime/program_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "runtime/process_spawn_env.hpp"

namespace zarvo::runtime {
namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // Directories can carry execute permission too, hence the regular-file test; AT_EACCESS checks
    // with the effective ids, as exec does.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string default_search_path() {
    std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/bin:/usr/bin";
    std::string text(size, '\0');
    ::confstr(_CS_PATH, text.data(), size);
    // confstr counts the terminating NUL in its size; the string must not keep it.
    text.resize(size - 1);
    return text;
}

}  // namespace

std::optional<std::string> find_program(std::string_view name, std::string_view path_text) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) return std::string(name);
    std::size_t start = 0;
    // `<=` lets the step past the end finish the loop: for "a:b", start goes 0, 2, then 4, beyond
    // size 3.
    while (start <= path_text.size()) {
        std::size_t end = path_text.find(':', start);
        if (end == std::string_view::npos) end = path_text.size();
        std::string_view dir = path_text.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string anchored_in_our_directory(std::string found) {
    if (found.empty() || found.front() == '/') return found;
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    // Without a known working directory the relative path goes back unchanged.
    if (ec) return found;
    return (here / found).string();
}

std::optional<std::string> program_to_start(std::string_view program, std::string_view path_text) {
    std::optional<std::string> found = find_program(program, path_text);
    if (found && program.find('/') == std::string_view::npos) found = anchored_in_our_directory(std::move(*found));
    return found;
}

std::string child_path_text(const std::optional<std::vector<std::string>>& environment) {
    if (environment) {
        // A given environment lacking PATH gets the system default, not our PATH; an empty "PATH="
        // is returned as empty, so a bare name finds nothing.
        if (auto path = environment_value(*environment, "PATH")) return *path;
        return default_search_path();
    }
    if (const char* path = std::getenv("PATH")) return path;
    return default_search_path();
}

}  // namespace zarvo::runtime
