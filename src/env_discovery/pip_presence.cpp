/*
 * Decides whether an environment's Python can reach pip and whether the operating system manages
 * that Python. Both answers come from files and environment variables; no interpreter is started.
 * `venv_site_config` tells a virtual environment from a base installation and says which outer
 * folders it may see, and `python_folders` narrows the search by version. `settle_pip_managers`
 * and `mark_externally_managed` apply the two answers to whole lists in place.
 */
#include "env_discovery/pip_presence.hpp"

#include "env_discovery/active_env_watcher.hpp"
#include "env_discovery/paths.hpp"
#include "shell_env.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace zarvo::env_discovery {
namespace {

// Looks for the importable package folder, not for a `pip` script.
bool holds_pip(const std::string& site_dir) { return is_directory(join_path(site_dir, "pip")); }

bool prefix_holds_pip(const std::string& prefix) {
    std::vector<std::string> dirs;
    find_site_packages_dirs(prefix, dirs);
    return std::ranges::any_of(dirs, holds_pip);
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// "3.12" of "3.12.1" (or of "3.12"); none unless the text begins with two numbers.
std::optional<std::string> major_minor(std::string_view version) {
    const auto digits = [](std::string_view text) {
        return static_cast<std::size_t>(std::ranges::find_if_not(text, [](char c) { return c >= '0' && c <= '9'; }) -
                                        text.begin());
    };
    // For "3.12.1" `major` is 1 and `minor` is 2, both digit counts, so the first 1 + 1 + 2
    // characters, "3.12", are returned. A bare "3" gives none.
    const std::size_t major = digits(version);
    if (major == 0 || major >= version.size() || version[major] != '.') return std::nullopt;
    const std::size_t minor = digits(version.substr(major + 1));
    if (minor == 0) return std::nullopt;
    return std::string(version.substr(0, major + 1 + minor));
}

// The base installation's prefix from the folder its interpreter lies in.
std::string base_prefix(const std::string& home) {
    // "/usr/bin" gives "/usr"; a folder not named `bin` is taken as the prefix itself.
    if (last_component(home) == std::optional<std::string_view>("bin")) {
        if (auto parent = parent_path(home)) return *parent;
    }
    return home;
}

// The folders of `lib` a Python of `version` reads: "python3.12" for "3.12.1"; its version unknown,
// any of them may be its own, so each "python..." folder counts.
std::vector<std::string> python_folders(const std::string& lib, const std::optional<std::string>& version) {
    // A version that does not begin with two numbers is treated like an unknown one.
    if (auto minor = version ? major_minor(*version) : std::nullopt) return {join_path(lib, "python" + *minor)};
    std::vector<std::string> folders;
    for (const auto& entry : list_directory(lib).value_or(std::vector<std::string>{})) {
        if (entry.starts_with("python")) folders.push_back(join_path(lib, entry));
    }
    return folders;
}

}  // namespace

std::optional<VenvSiteConfig> venv_site_config(const std::string& interpreter) {
    auto dir = parent_path(interpreter);
    std::optional<std::string> text;
    // Looks beside the interpreter, then one folder up: for `/v/bin/python`, `/v/bin` and then
    // `/v`. The path is used as written, because resolving a linked interpreter would lead out of
    // the virtual environment.
    for (int up = 0; dir && !text && up < 2; ++up) {
        if (is_regular_file(join_path(*dir, "pyvenv.cfg"))) text = read_file(join_path(*dir, "pyvenv.cfg"));
        if (!text) dir = parent_path(*dir);
    }
    // None means "not a virtual environment"; an empty `pyvenv.cfg` still yields a config with its
    // default values.
    if (!text) return std::nullopt;
    // As Python's site module reads it: "key = value" lines, the key compared in lower case.
    VenvSiteConfig config;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = ascii_lower(trim_unicode_space(line.substr(0, equals)));
        const std::string_view value = trim_unicode_space(line.substr(equals + 1));
        // A repeated key overwrites the earlier value, so the last line wins.
        if (key == "include-system-site-packages") {
            config.system_site = ascii_lower(value) == "true";
        } else if (key == "home") {
            config.home = std::string(value);
        }
    }
    return config;
}

std::vector<std::string> user_site_dirs(const std::optional<std::string>& version) {
    // Any non-empty value turns the user site off, even "0".
    if (auto off = environment_variable("PYTHONNOUSERSITE"); off && !off->empty()) return {};
    std::optional<std::string> base = environment_variable("PYTHONUSERBASE");
    if (!base || base->empty()) {
        auto home = home_text();
        if (!home) return {};
        base = join_path(*home, ".local");
    }
    std::vector<std::string> dirs = python_folders(join_path(*base, "lib"), version);
    for (auto& dir : dirs) dir = join_path(dir, "site-packages");
    return dirs;
}

// Tries the nearest place first: the environment's own folders, then the base installation of a
// virtual environment, then the user site. An interpreter outside a virtual environment skips the
// middle step.
bool pip_reachable(const RuntimeEnvironment& env) {
    if (prefix_holds_pip(env.prefix)) return true;
    const std::string& interpreter = env.runtime_paths.python ? *env.runtime_paths.python : env.python_path;
    const auto venv = venv_site_config(interpreter);
    // Without system site packages, a virtual environment sees neither its base's packages nor the
    // user site, so the search ends here.
    if (venv && !venv->system_site) return false;
    if (venv && venv->home && prefix_holds_pip(base_prefix(*venv->home))) return true;
    return std::ranges::any_of(user_site_dirs(env.version), holds_pip);
}

void settle_pip_managers(std::vector<RuntimeEnvironment>& environments) {
    for (auto& env : environments) {
        // Other managers are left alone, and a record that keeps `pip` is one for which a pip
        // folder was found.
        if (env.package_manager == PackageManager::pip && !pip_reachable(env)) {
            env.package_manager = PackageManager::unknown;
        }
    }
}

bool externally_managed(const RuntimeEnvironment& env) {
    // An environment with only R or Julia has no Python to be managed.
    if (!env.runtime_paths.python) return false;
    // A virtual environment's pip installs into the environment whatever its base says.
    if (venv_site_config(*env.runtime_paths.python)) return false;
    // An interpreter that did not tell its version still has its standard library folder there.
    return std::ranges::any_of(
        python_folders(join_path(env.prefix, "lib"), env.version),
        [](const std::string& stdlib) { return path_exists(join_path(stdlib, "EXTERNALLY-MANAGED")); });
}

void mark_externally_managed(std::vector<RuntimeEnvironment>& environments) {
    // Assigns the flag either way, so a value already in the record is replaced.
    for (auto& env : environments) env.externally_managed = externally_managed(env);
}

}  // namespace zarvo::env_discovery
