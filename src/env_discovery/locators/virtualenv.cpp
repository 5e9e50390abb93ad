/*
 * Collects candidate directories first, then turns those that prove to be virtual environments
 * into records. Candidates are the conventional names under each workspace root, followed by every
 * entry of WORKON_HOME, and they are not checked for existence when collected. The finished list
 * gets its versions checked and its pip claims settled before it is returned.
 */
#include "env_discovery/locators/virtualenv.hpp"

#include "env_discovery/paths.hpp"
#include "env_discovery/pip_presence.hpp"
#include "env_discovery/pyvenv.hpp"
#include "env_discovery/venv_check.hpp"
#include "wire/utf8.hpp"

#include <array>

namespace zarvo::env_discovery {

/// The directory names tried in each workspace root, in order.
constexpr std::array<std::string_view, 4> venv_dir_names = {".venv", "venv", ".env", "env"};

boost::asio::awaitable<bool> VirtualenvLocator::is_available(std::string) { co_return true; }

boost::asio::awaitable<std::vector<RuntimeEnvironment>> VirtualenvLocator::locate(std::string) {
    std::vector<std::string> candidates;
    for (const auto& root : roots_) {
        for (std::string_view name : venv_dir_names) candidates.push_back(join_path(root, name));
    }
    // An unset, non-UTF-8 or unreadable WORKON_HOME adds no candidates; the workspace ones remain.
    if (auto workon = environment_variable("WORKON_HOME"); workon && wire::is_valid_utf8(*workon)) {
        if (auto entries = list_directory(*workon)) {
            for (const auto& entry : *entries) candidates.push_back(join_path(*workon, entry));
        }
    }

    std::vector<RuntimeEnvironment> environments;
    for (const auto& dir : candidates) {
        // Case-sensitive on purpose: uv writes "uv = <version>" in lower case.
        const PackageManager manager = pyvenv_mentions(dir, "uv", false) ? PackageManager::uv : PackageManager::pip;
        if (auto env = virtual_environment_record(dir, EnvironmentKind::virtualenv, manager, component_name(dir),
                                                  metadata_of("source", "virtualenv"))) {
            environments.push_back(std::move(*env));
        }
    }
    // The version rule comes first because `settle_pip_managers` chooses user site folders by each
    // record's version.
    co_await apply_version_rule(environments);
    settle_pip_managers(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
