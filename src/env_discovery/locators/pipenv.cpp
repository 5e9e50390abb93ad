/*
 * Gathers virtual environments from up to two roots, the WORKON_HOME directory first and then
 * pipenv's folder under the home directory. Roots that are missing or cannot be listed are skipped
 * without an error, and the version rule runs once over the combined list.
 */
#include "env_discovery/locators/pipenv.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/venv_check.hpp"
#include "wire/utf8.hpp"

namespace zarvo::env_discovery {
namespace {

std::optional<std::string> workon_home() {
    auto value = environment_variable("WORKON_HOME");
    // A value that is not valid UTF-8 counts as unset, for availability as well as for the search.
    if (value && !wire::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace

boost::asio::awaitable<bool> PipenvLocator::is_available(std::string path_text) {
    // The variable alone is enough, so environments can be found without the pipenv program on the
    // PATH.
    co_return find_in_path("pipenv", path_text).has_value() || workon_home().has_value();
}

boost::asio::awaitable<std::vector<RuntimeEnvironment>> PipenvLocator::locate(std::string) {
    std::vector<std::string> roots;
    if (auto workon = workon_home()) roots.push_back(*workon);
    if (auto home = home_text())
        roots.push_back(join_path(join_path(join_path(*home, ".local"), "share"), "virtualenvs"));

    std::vector<RuntimeEnvironment> environments;
    for (const auto& root : roots) {
        if (!path_exists(root)) continue;
        if (auto entries = list_directory(root)) {
            append_virtual_environments(root, *entries, EnvironmentKind::pipenv, PackageManager::pipenv, "pipenv",
                                        environments);
        }
    }
    co_await apply_version_rule(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
