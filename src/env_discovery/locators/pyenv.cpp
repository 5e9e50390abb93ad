/*
 * Lists the Python versions installed under pyenv's root, one record for each directory in
 * "versions" that holds an interpreter. Availability and search both rest on pyenv_root, so the
 * pyenv program need not be on the PATH. The version rule runs before the pip managers are
 * settled.
 */
#include "env_discovery/locators/pyenv.hpp"

#include "env_discovery/paths.hpp"
#include "env_discovery/pip_presence.hpp"
#include "env_discovery/venv_check.hpp"
#include "wire/utf8.hpp"

#include <cerrno>
#include <system_error>

namespace zarvo::env_discovery {

// A PYENV_ROOT that is not valid UTF-8 or does not exist falls through to .pyenv in the home
// directory.
std::optional<std::string> pyenv_root() {
    if (auto root = environment_variable("PYENV_ROOT"); root && wire::is_valid_utf8(*root) && path_exists(*root)) {
        return root;
    }
    if (auto home = home_text()) {
        std::string root = join_path(*home, ".pyenv");
        if (path_exists(root)) return root;
    }
    return std::nullopt;
}

boost::asio::awaitable<bool> PyenvLocator::is_available(std::string) { co_return pyenv_root().has_value(); }

boost::asio::awaitable<std::vector<RuntimeEnvironment>> PyenvLocator::locate(std::string) {
    std::vector<RuntimeEnvironment> environments;
    auto root = pyenv_root();
    if (!root) co_return environments;
    const std::string versions = join_path(*root, "versions");
    if (!path_exists(versions)) co_return environments;
    auto entries = list_directory(versions);
    // A missing "versions" directory is an empty result, but one that cannot be listed is an
    // error.
    if (!entries) throw std::system_error(errno, std::generic_category(), "listing " + versions);
    for (const auto& entry : *entries) {
        const std::string dir = join_path(versions, entry);
        const std::string python = interpreter_path(dir);
        if (!is_directory(dir) || !path_exists(python)) continue;
        // The directory's own name serves as the environment's name and as metadata, for example
        // "3.12.1" for versions/3.12.1.
        const std::string version_name = component_name(dir).value_or("");
        RuntimeEnvironment env;
        env.kind = EnvironmentKind::pyenv;
        env.python_path = python;
        env.name = version_name;
        env.prefix = dir;
        env.package_manager = PackageManager::pip;
        env.metadata = metadata_of("pyenv_version", version_name);
        env.runtime_paths.python = python;
        env.language.emplace("python");
        environments.push_back(std::move(env));
    }
    co_await apply_version_rule(environments);
    settle_pip_managers(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
