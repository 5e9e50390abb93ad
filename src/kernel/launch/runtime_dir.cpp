/*
 * Works out which directory holds connection files and makes sure it exists. The lookup order
 * takes its environment and home as arguments, and the overload without arguments supplies the
 * process's own. create_runtime_dir then acts on the chosen path, sending the shared fallback
 * through the stricter ensure_private_directory.
 */
#include "kernel/launch/runtime_dir.hpp"

#include "kernel/types/errors.hpp"

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace zarvo::kernel {
namespace {

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

[[noreturn]] void create_failure(const std::string& reason) {
    throw KernelFailure(KernelErrorKind::io, "Create runtime dir: " + reason);
}

std::optional<std::filesystem::path> user_database_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, leaving found null, so both are
    // tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir) {
        return std::nullopt;
    }
    // pw_dir points into buffer, so it is copied into a path before buffer goes away.
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        // Copied at once, since a later change to the environment may invalidate getenv's pointer.
        return std::string(value);
    };
}

std::optional<std::filesystem::path> home_directory(const EnvLookup& env) {
    if (auto home = non_empty(env, "HOME")) return std::filesystem::path(*home);
    return user_database_home();
}

std::filesystem::path jupyter_runtime_dir(const EnvLookup& env, const std::optional<std::filesystem::path>& home) {
    if (auto runtime = non_empty(env, "JUPYTER_RUNTIME_DIR")) return *runtime;
    // The Jupyter variable already names Jupyter's own folder, so /d gives /d/runtime, while
    // XDG_DATA_HOME=/d gives /d/jupyter/runtime.
    if (auto data = non_empty(env, "JUPYTER_DATA_DIR")) return std::filesystem::path(*data) / "runtime";
    if (auto xdg = non_empty(env, "XDG_DATA_HOME")) return std::filesystem::path(*xdg) / "jupyter" / "runtime";
    if (home) return *home / ".local" / "share" / "jupyter" / "runtime";
    return shared_runtime_fallback;
}

std::filesystem::path jupyter_runtime_dir() {
    EnvLookup env = process_environment();
    return jupyter_runtime_dir(env, home_directory(env));
}

void create_runtime_dir(const std::filesystem::path& dir) {
    if (dir == shared_runtime_fallback) {
        ensure_private_directory(dir);
        return;
    }
    std::error_code error;
    // Only the parents are made here, so that mkdir below can create the last level as 0700 from
    // the outset. A one-part relative path has no parent to create.
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), error);
    if (error) create_failure(error.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) create_failure(std::system_category().message(errno));
    // EEXIST also comes back for a plain file, which this check turns away.
    if (!std::filesystem::is_directory(dir, error)) create_failure(error ? error.message() : "Not a directory");
}

void ensure_private_directory(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) create_failure(std::system_category().message(errno));
    struct stat status {};
    // lstat describes the entry itself; stat would follow a link, and the symbolic link test below
    // could never match.
    if (::lstat(dir.c_str(), &status) != 0) create_failure(std::system_category().message(errno));
    if (S_ISLNK(status.st_mode)) create_failure(dir.string() + " is a symbolic link");
    if (!S_ISDIR(status.st_mode)) create_failure(dir.string() + " is not a directory");
    if (status.st_uid != ::geteuid()) create_failure(dir.string() + " is owned by another user");
}

}  // namespace zarvo::kernel
