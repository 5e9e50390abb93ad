/*
 * Walks two directory levels below hatch's folder in the home directory, project and then
 * environment, and keeps the inner entries that virtual_environment_record accepts. A missing
 * home, root or listing gives an empty or shorter result, not an error. Availability depends on
 * the hatch program alone, while locate ignores the PATH text it is given.
 */
#include "env_discovery/locators/hatch.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/venv_check.hpp"

namespace zarvo::env_discovery {

boost::asio::awaitable<bool> HatchLocator::is_available(std::string path_text) {
    co_return find_in_path("hatch", path_text).has_value();
}

boost::asio::awaitable<std::vector<RuntimeEnvironment>> HatchLocator::locate(std::string) {
    std::vector<RuntimeEnvironment> environments;
    auto home = home_text();
    if (!home) co_return environments;
    const std::string root = join_path(join_path(join_path(join_path(*home, ".local"), "share"), "hatch"), "env");
    if (!path_exists(root)) co_return environments;
    auto projects = list_directory(root);
    if (!projects) co_return environments;
    for (const auto& project_entry : *projects) {
        const std::string project_dir = join_path(root, project_entry);
        // Stray files beside the project directories are passed over.
        if (!is_directory(project_dir)) continue;
        auto entries = list_directory(project_dir);
        if (!entries) continue;
        const std::string project = component_name(project_dir).value_or("");
        for (const auto& entry : *entries) {
            const std::string dir = join_path(project_dir, entry);
            const std::string environment = component_name(dir).value_or("default");
            // The metadata is built anew for each entry because the call below moves it away.
            wire::OrderedMap<std::string> metadata = metadata_of("source", "hatch");
            metadata.insert_or_assign("project", project);
            // The record's name joins both levels: entry "test" under project "web" is named
            // "web/test".
            if (auto env = virtual_environment_record(dir, EnvironmentKind::hatch, PackageManager::hatch,
                                                      project + "/" + environment, std::move(metadata))) {
                environments.push_back(std::move(*env));
            }
        }
    }
    co_await apply_version_rule(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
