/*
 * Builds the records of virtual environments and fills in their Python versions. A record is made
 * from file checks and "pyvenv.cfg" alone, without starting anything; the version rule then runs
 * the interpreters side by side and fills only the versions still empty. Both forms of the rule
 * share one probing routine, which differs by whether a deadline is given, and the form with a
 * deadline afterwards removes the environments marked as given up. The environment list is held by
 * reference while probes are suspended, so it must outlive them and keep its size.
 */
#include "env_discovery/venv_check.hpp"

#include "env_discovery/concurrent.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/pyvenv.hpp"
#include "env_discovery/version_probe.hpp"
#include "runtime/deadline.hpp"
#include "wire/utf8.hpp"

namespace zarvo::env_discovery {

std::string interpreter_path(const std::string& prefix) { return join_path(join_path(prefix, "bin"), "python"); }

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
    // May stay empty when the file names no usable version; the record is still valid, and the
    // version rule can fill it in later.
    env.version = read_pyvenv_version(dir);
    env.name = std::move(name);
    env.prefix = dir;
    env.package_manager = package_manager;
    env.metadata = std::move(metadata);
    // The version rule reads the interpreter from here, not from python_path, and passes over a
    // record that lacks it.
    env.runtime_paths.python = python;
    env.language.emplace("python");
    return env;
}

namespace {

// The version answers of every environment's probe; with `due`, a probe not finished by then is
// given up and its environment marked in `given_up`.
boost::asio::awaitable<void> probe_versions(std::vector<RuntimeEnvironment>& environments,
                                            std::optional<runtime::Clock::time_point> due,
                                            std::vector<char>& given_up) {
    // Both lists get their full size before any probe starts, since each probe writes its result
    // to its own index, in whatever order they finish.
    std::vector<std::optional<std::string>> answers(environments.size());
    given_up.assign(environments.size(), 0);
    // Under a deadline every probe starts at once, so interpreters that hang cannot keep the others
    // from their turn until it has passed.
    const std::size_t limit = due ? 0 : probe_concurrency();
    co_await for_each_concurrently(environments.size(), limit, [&](std::size_t i) -> boost::asio::awaitable<void> {
        const auto& python = environments[i].runtime_paths.python;
        if (!python) co_return;
        if (!due) {
            answers[i] = co_await probe_interpreter_version(*python);
            co_return;
        }
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not 0, which would skip the
        // probe. The wait can therefore end just past the deadline, and the clock is read again
        // below.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - runtime::Clock::now());
        // An empty outer value means the probe timed out or was never started; an empty inner one
        // means it finished without finding a version, and that environment is kept.
        std::optional<std::optional<std::string>> answer;
        if (left.count() > 0) answer = co_await runtime::with_timeout(probe_interpreter_version(*python), left);
        // A probe cut short by the deadline may still hand back an empty answer.
        if (answer && runtime::Clock::now() < *due) {
            answers[i] = std::move(*answer);
        } else {
            given_up[i] = 1;
        }
    });
    for (std::size_t i = 0; i < environments.size(); ++i) {
        // Checked only after all probes are done, so a version from "pyvenv.cfg" is not
        // overwritten by a differing answer.
        if (!environments[i].version && environments[i].runtime_paths.python) environments[i].version = answers[i];
    }
}

}  // namespace

boost::asio::awaitable<void> apply_version_rule(std::vector<RuntimeEnvironment>& environments) {
    std::vector<char> given_up;
    // Without a deadline nothing gets marked, so the marks are dropped unread.
    co_await probe_versions(environments, std::nullopt, given_up);
}

boost::asio::awaitable<void> apply_version_rule_until(std::vector<RuntimeEnvironment>& environments,
                                                      runtime::Clock::time_point due) {
    std::vector<char> given_up;
    co_await probe_versions(environments, due, given_up);
    std::vector<RuntimeEnvironment> finished;
    for (std::size_t i = 0; i < environments.size(); ++i) {
        // An environment is dropped even when "pyvenv.cfg" already gave its version: an
        // interpreter that did not answer in time counts against it all the same. The rest keep
        // their order.
        if (!given_up[i]) finished.push_back(std::move(environments[i]));
    }
    environments = std::move(finished);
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

void append_virtual_environments(const std::string& folder, const std::vector<std::string>& entries,
                                 EnvironmentKind kind, PackageManager package_manager, const std::string& source,
                                 std::vector<RuntimeEnvironment>& environments) {
    for (const auto& entry : entries) {
        const std::string dir = join_path(folder, entry);
        // Entries that fail the check are passed over silently, and records already in the list
        // stay in front of the new ones.
        if (auto env = virtual_environment_record(dir, kind, package_manager, component_name(dir),
                                                  metadata_of("source", source))) {
            environments.push_back(std::move(*env));
        }
    }
}

}  // namespace zarvo::env_discovery
