/*
 * Asks poetry for its cache directory and lists the virtual environments in the "virtualenvs"
 * folder there, or in the default cache location when poetry's answer leads to no such folder. The
 * question goes through ask_tool together with the variables and files the answer depends on. No
 * answer, no folder in either place and a failed listing are all thrown as errors, so an empty
 * result means that no environment was found.
 */
#include "env_discovery/locators/poetry.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/tool_query.hpp"
#include "env_discovery/venv_check.hpp"
#include "shell_env.hpp"
#include "wire/context_error.hpp"
#include "wire/utf8.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zarvo::env_discovery {
namespace {

// Poetry's fallback cache on Linux: $XDG_CACHE_HOME, else ~/.cache, joined with pypoetry.
std::optional<std::string> fallback_virtualenvs_dir() {
    auto cache = environment_variable("XDG_CACHE_HOME");
    // A relative or empty XDG_CACHE_HOME is ignored, as the XDG base directory rules demand an
    // absolute path.
    if (!cache || cache->empty() || cache->front() != '/') {
        auto home = home_text();
        if (!home) return std::nullopt;
        cache = join_path(*home, ".cache");
    }
    return join_path(join_path(*cache, "pypoetry"), "virtualenvs");
}

// Poetry's answer moves with its variables (any POETRY_ setting, the folders of its configuration
// and cache), its user configuration file and a project's own poetry.toml from the working folder up.
// Built outside the coroutine: g++ 12 cannot keep brace-initialised temporaries across co_await.
ToolQuery poetry_cache_dir_query() {
    // The fields are the program, its arguments, the environment variables that matter and the
    // files that matter; the files are filled in below.
    ToolQuery query{"poetry", {"config", "cache-dir"}, {"POETRY_", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}, {}};
    if (auto dir = environment_variable("POETRY_CONFIG_DIR")) query.files.push_back(join_path(*dir, "config.toml"));
    if (auto xdg = environment_variable("XDG_CONFIG_HOME"); xdg && xdg->starts_with('/')) {
        query.files.push_back(join_path(*xdg, "pypoetry/config.toml"));
    }
    if (auto home = home_text()) query.files.push_back(join_path(*home, ".config/pypoetry/config.toml"));
    // The error code keeps current_path from throwing when the working folder is gone; the path is
    // then empty.
    std::error_code ignored;
    for (auto& file : in_folder_and_above(std::filesystem::current_path(ignored).string(), "poetry.toml")) {
        query.files.push_back(std::move(file));
    }
    return query;
}

}  // namespace

boost::asio::awaitable<bool> PoetryLocator::is_available(std::string path_text) {
    co_return find_in_path("poetry", path_text).has_value();
}

boost::asio::awaitable<std::vector<RuntimeEnvironment>> PoetryLocator::locate(std::string path_text) {
    const std::optional<std::string> answer = co_await ask_tool(poetry_cache_dir_query(), std::move(path_text));
    // The default location is not tried here: it only stands in for an answer that was given but
    // leads nowhere.
    if (!answer) throw wire::ContextError("could not run poetry");
    // The program's output can end in a newline, which would otherwise become part of the path.
    // The view points into answer, which has to outlive it.
    const std::string_view cache_dir = trim_unicode_space(*answer);

    std::optional<std::string> directory;
    if (!cache_dir.empty() && path_exists(join_path(cache_dir, "virtualenvs"))) {
        directory = join_path(cache_dir, "virtualenvs");
    } else if (auto fallback = fallback_virtualenvs_dir(); fallback && path_exists(*fallback)) {
        directory = fallback;
    } else {
        throw wire::ContextError("could not find poetry virtualenvs directory");
    }

    std::vector<RuntimeEnvironment> environments;
    // The folder may have vanished since it was chosen above, which counts as having no
    // environments.
    if (!path_exists(*directory)) co_return environments;
    auto entries = list_directory(*directory);
    if (!entries) throw std::system_error(errno, std::generic_category(), "listing " + *directory);
    append_virtual_environments(*directory, *entries, EnvironmentKind::poetry, PackageManager::poetry, "poetry",
                                environments);
    co_await apply_version_rule(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
