#pragma once
// The PATH the core looks programs up along: a seed built at once from the inherited PATH, the
// system's PATH files and a few well-known directories, later replaced by the login shell's PATH.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvo {

/// Outcome of the login-shell PATH read, captured so the frontend can gate discovery on it.
enum class ShellEnvStatus { skipped, pending, hydrated, timed_out, failed };

/// Where the seed comes from; `build_seed_path` fills it from the real process and machine.
struct SeedSources {
    std::optional<std::string> inherited_path;    ///< raw bytes of PATH, if set
    std::vector<std::filesystem::path> files;      ///< PATH files, one directory per line
    std::vector<std::filesystem::path> candidates; ///< directories appended when they exist
};

/// Two paths are equal when their components are: repeated and trailing separators and inner
/// "." components make no difference, a leading "/" does. No file-system lookup.
bool same_path_components(std::string_view a, std::string_view b);

/// `text` without Unicode white space at either end; `text` must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

/// The user's home directory: HOME when set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_directory();

/// The sources of this process and machine: PATH, "/etc/paths", "/etc/paths.d/*" and the
/// well-known directories.
SeedSources seed_sources();

/// The seed text for the given sources (entries de-duplicated by `same_path_components`).
std::string build_seed_path(const SeedSources& sources);

/// The seed for this process, built from `seed_sources()`.
std::string build_seed_path();

}  // namespace zarvo
