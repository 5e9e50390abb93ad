#pragma once
// The PATH the core looks programs up along: a seed built at once from the inherited PATH, the
// system's PATH files and a few well-known directories, later replaced by the login shell's PATH.

#include "wire/descriptor.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvo {

/// Outcome of the login-shell PATH read, captured so the frontend can gate discovery on it.
enum class ShellEnvStatus { skipped, pending, hydrated, timed_out, failed };

/// Where the seed comes from; `build_seed_path` fills it from the real process and machine.
struct SeedSources {
    std::optional<std::string> inherited_path;      ///< raw bytes of PATH, if set
    std::vector<std::filesystem::path> files;       ///< PATH files, one directory per line
    std::vector<std::filesystem::path> candidates;  ///< directories appended when they exist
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

template <>
struct zarvo::wire::Wire<zarvo::ShellEnvStatus> {
    static constexpr auto describe() {
        using zarvo::ShellEnvStatus;
        return enumeration<ShellEnvStatus>(
            "ShellEnvStatus",
            " Outcome of the login-shell PATH read, captured so the frontend can gate\n"
            " discovery on a resolved PATH and explain a silent failure (see\n"
            " `get_shell_env_status` and the `PathResolved` event).",
            value(ShellEnvStatus::skipped, "skipped",
                  " Resolution wasn't attempted (dev build without a force flag, or Windows) \u2014\n"
                  " the inherited PATH is already usable, so the seed is final."),
            value(ShellEnvStatus::pending, "pending",
                  " The background resolve is still running; the current PATH is the fast\n"
                  " fallback seed. The frontend treats this as \"still discovering\"."),
            value(ShellEnvStatus::hydrated, "hydrated", " The login shell produced a PATH and we applied it."),
            value(ShellEnvStatus::timed_out, "timed_out",
                  " The login shell didn't finish within the timeout. Downstream Python\n"
                  " discovery may miss installs outside the minimal launchd PATH."),
            value(ShellEnvStatus::failed, "failed",
                  " The login shell couldn't be run, exited non-zero, or printed garbage."));
    }
};
