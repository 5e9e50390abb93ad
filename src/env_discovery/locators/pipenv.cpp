#include "env_discovery/locators/pipenv.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/venv_check.hpp"
#include "wire/utf8.hpp"

namespace zarvo::env_discovery {
namespace {

std::optional<std::string> workon_home() {
    auto value = environment_variable("WORKON_HOME");
    if (value && !wire::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace

boost::asio::awaitable<bool> PipenvLocator::is_available(std::string path_text) {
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
        auto entries = list_directory(root);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const std::string dir = join_path(root, entry);
            if (auto env = virtual_environment_record(dir, EnvironmentKind::pipenv, PackageManager::pipenv,
                                                      component_name(dir), metadata_of("source", "pipenv"))) {
                environments.push_back(std::move(*env));
            }
        }
    }
    co_await apply_version_rule(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
