#include "env_discovery/locators/poetry.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/program_query.hpp"
#include "env_discovery/venv_check.hpp"
#include "shell_env.hpp"
#include "wire/context_error.hpp"
#include "wire/utf8.hpp"

#include <cerrno>
#include <system_error>

namespace zarvo::env_discovery {
namespace {

// Poetry's fallback cache on Linux: $XDG_CACHE_HOME, else ~/.cache, joined with pypoetry.
std::optional<std::string> fallback_virtualenvs_dir() {
    auto cache = environment_variable("XDG_CACHE_HOME");
    if (!cache || cache->empty() || cache->front() != '/') {
        auto home = home_text();
        if (!home) return std::nullopt;
        cache = join_path(*home, ".cache");
    }
    return join_path(join_path(*cache, "pypoetry"), "virtualenvs");
}

// Built outside the coroutine: g++ 12 cannot keep brace-initialised temporaries across co_await.
std::string poetry_program() { return "poetry"; }
std::vector<std::string> poetry_query_args() { return {"config", "cache-dir"}; }

}  // namespace

boost::asio::awaitable<bool> PoetryLocator::is_available(std::string path_text) {
    co_return find_in_path("poetry", path_text).has_value();
}

boost::asio::awaitable<std::vector<RuntimeEnvironment>> PoetryLocator::locate(std::string path_text) {
    auto output = co_await run_query(poetry_program(), poetry_query_args(), std::move(path_text));
    if (!output) throw wire::ContextError("could not run poetry");
    const std::string answer = wire::utf8_lossy(output->stdout_text);
    const std::string_view cache_dir = trim_unicode_space(answer);

    std::optional<std::string> directory;
    if (!cache_dir.empty() && path_exists(join_path(cache_dir, "virtualenvs"))) {
        directory = join_path(cache_dir, "virtualenvs");
    } else if (auto fallback = fallback_virtualenvs_dir(); fallback && path_exists(*fallback)) {
        directory = fallback;
    } else {
        throw wire::ContextError("could not find poetry virtualenvs directory");
    }

    std::vector<RuntimeEnvironment> environments;
    if (!path_exists(*directory)) co_return environments;
    auto entries = list_directory(*directory);
    if (!entries) throw std::system_error(errno, std::generic_category(), "listing " + *directory);
    for (const auto& entry : *entries) {
        const std::string dir = join_path(*directory, entry);
        if (auto env = virtual_environment_record(dir, EnvironmentKind::poetry, PackageManager::poetry,
                                                  component_name(dir), metadata_of("source", "poetry"))) {
            environments.push_back(std::move(*env));
        }
    }
    co_await apply_version_rule(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
