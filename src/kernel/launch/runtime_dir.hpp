#pragma once
// Where connection files live: Jupyter's runtime directory under its Linux rules, with a shared
// fallback in /tmp that is only used when it is provably ours.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zarvo::kernel {

/// Looks up one environment variable; absent when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// The process's own environment.
EnvLookup process_environment();

/// The runtime directory used when no home directory is known.
inline const std::filesystem::path shared_runtime_fallback = "/tmp/jupyter";

/// HOME when set and not empty, else the current user's home in the user database.
std::optional<std::filesystem::path> home_directory(const EnvLookup& env);

/// $JUPYTER_RUNTIME_DIR, else the user data directory ($JUPYTER_DATA_DIR, else
/// $XDG_DATA_HOME/jupyter, else <home>/.local/share/jupyter) joined with "runtime"; the shared
/// fallback when none of these can be formed. Empty variables count as unset.
std::filesystem::path jupyter_runtime_dir(const EnvLookup& env, const std::optional<std::filesystem::path>& home);

/// The runtime directory of this process's environment.
std::filesystem::path jupyter_runtime_dir();

/// Creates the directory and its missing parents (the directory itself 0700). The shared fallback
/// must also end up a real directory owned by this user. Throws KernelFailure Io
/// "Create runtime dir: ...".
void create_runtime_dir(const std::filesystem::path& dir);

/// Creates dir 0700 when missing and refuses it unless it is a directory, not a symbolic link, and
/// owned by the effective user. Throws KernelFailure Io "Create runtime dir: ...".
void ensure_private_directory(const std::filesystem::path& dir);

}  // namespace zarvo::kernel
