#include "env_discovery/venv_check.hpp"

#include "env_discovery/concurrent.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/pyvenv.hpp"
#include "env_discovery/version_probe.hpp"
#include "wire/utf8.hpp"

namespace zarvo::env_discovery {

std::string interpreter_path(const std::string& prefix) {
    return join_path(join_path(prefix, "bin"), "python");
}

std::optional<std::string> prefix_bin_path(const std::string& prefix, const std::string& name) {
    std::string candidate = join_path(join_path(prefix, "bin"), name);
    if (is_regular_file(candidate)) return candidate;
    return std::nullopt;
}

std::optional<RuntimeEnvironment> virtual_environment_record(const std::string& dir, EnvironmentKind kind,
                                                             PackageManager package_manager,
                                                             std::optional<std::string> name,
                                                             wire::OrderedMap<std::string> metadata) {
    const std::string python = interpreter_path(dir);
    if (!is_directory(dir) || !path_exists(join_path(dir, "pyvenv.cfg")) || !path_exists(python)) {
        return std::nullopt;
    }
    RuntimeEnvironment env;
    env.kind = kind;
    env.python_path = python;
    env.version = read_pyvenv_version(dir);
    env.name = std::move(name);
    env.prefix = dir;
    env.package_manager = package_manager;
    env.metadata = std::move(metadata);
    env.runtime_paths.python = python;
    env.language.emplace("python");
    return env;
}

boost::asio::awaitable<void> apply_version_rule(std::vector<RuntimeEnvironment>& environments) {
    std::vector<std::optional<std::string>> answers(environments.size());
    co_await for_each_concurrently(environments.size(), probe_concurrency(),
                                   [&](std::size_t i) -> boost::asio::awaitable<void> {
                                       if (const auto& python = environments[i].runtime_paths.python) {
                                           answers[i] = co_await probe_interpreter_version(*python);
                                       }
                                   });
    for (std::size_t i = 0; i < environments.size(); ++i) {
        if (!environments[i].version && environments[i].runtime_paths.python) environments[i].version = answers[i];
    }
}

std::optional<std::string> component_name(const std::string& path) {
    auto last = last_component(path);
    if (!last || !wire::is_valid_utf8(*last)) return std::nullopt;
    return std::string(*last);
}

wire::OrderedMap<std::string> metadata_of(std::string key, std::string value) {
    wire::OrderedMap<std::string> metadata;
    metadata.insert_or_assign(std::move(key), std::move(value));
    return metadata;
}

}  // namespace zarvo::env_discovery
