#include "env_discovery/pip_presence.hpp"

#include "env_discovery/active_env_watcher.hpp"
#include "env_discovery/paths.hpp"

#include <algorithm>
#include <vector>

namespace zarvo::env_discovery {

PackageManager pip_when_present(const std::string& prefix) {
    std::vector<std::string> dirs;
    find_site_packages_dirs(prefix, dirs);
    const bool present =
        std::ranges::any_of(dirs, [](const std::string& dir) { return is_directory(join_path(dir, "pip")); });
    return present ? PackageManager::pip : PackageManager::unknown;
}

}  // namespace zarvo::env_discovery
