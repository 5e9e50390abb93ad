/*
 * Finds uv's project environments by walking each workspace root depth-first and testing every
 * visited path as a candidate. `locate` gathers the records of all roots in one vector and applies
 * the version rule once at the end. `is_available` depends only on finding `uv` on PATH, whatever
 * the roots hold.
 */
#include "env_discovery/locators/uv.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/pyvenv.hpp"
#include "env_discovery/venv_check.hpp"

#include <sys/stat.h>

namespace zarvo::env_discovery {
namespace {

// The root is depth 0, so `root/a/b/c/.venv` at depth 4 is still tested but not listed.
constexpr int max_depth = 4;

// `lstat` does not follow links, so a link to a directory answers false and link cycles cannot
// trap the walk.
bool is_real_directory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void visit_candidate(const std::string& entry, std::vector<RuntimeEnvironment>& out) {
    if (last_component(entry) != std::optional<std::string_view>(".venv")) return;
    if (!is_directory(entry) || !path_exists(join_path(entry, "pyvenv.cfg"))) return;
    const auto project = parent_path(entry);
    if (!project) return;
    // Either sign is enough: a `uv.lock` beside the `.venv`, or uv named in its `pyvenv.cfg`.
    const bool made_by_uv = path_exists(join_path(*project, "uv.lock")) || pyvenv_mentions(entry, "uv", true);
    if (!made_by_uv) return;
    const std::string python = interpreter_path(entry);
    if (!path_exists(python)) return;
    RuntimeEnvironment env;
    env.kind = EnvironmentKind::uv;
    env.python_path = python;
    env.version = read_pyvenv_version(entry);
    if (auto project_name = component_name(*project)) env.name = *project_name + " (.venv)";
    env.prefix = entry;
    env.package_manager = PackageManager::uv;
    env.metadata = metadata_of("source", "uv");
    env.runtime_paths.python = python;
    env.language.emplace("python");
    out.push_back(std::move(env));
}

// Depth-first, a directory before its entries; links are visited but never entered.
void walk(const std::string& path, int depth, std::vector<RuntimeEnvironment>& out) {
    visit_candidate(path, out);
    // A workspace root given as a link is still entered; links below it are not.
    if (depth >= max_depth || !(depth == 0 ? is_directory(path) : is_real_directory(path))) return;
    auto entries = list_directory(path);
    // An unreadable directory ends only its own branch.
    if (!entries) return;
    for (const auto& entry : *entries) walk(join_path(path, entry), depth + 1, out);
}

}  // namespace

boost::asio::awaitable<bool> UvLocator::is_available(std::string path_text) {
    co_return find_in_path("uv", path_text).has_value();
}

boost::asio::awaitable<std::vector<RuntimeEnvironment>> UvLocator::locate(std::string) {
    std::vector<RuntimeEnvironment> environments;
    for (const auto& root : roots_) walk(root, 0, environments);
    co_await apply_version_rule(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
