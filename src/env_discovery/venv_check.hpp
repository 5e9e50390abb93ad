#pragma once
// What every locator of virtual environments shares: the check that a directory is one, its
// record, and the version rule.

#include "env_discovery/models.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::env_discovery {

/// `<prefix>/bin/python`, without a test.
std::string interpreter_path(const std::string& prefix);

/// `<prefix>/bin/<name>` when that is a regular file.
std::optional<std::string> prefix_bin_path(const std::string& prefix, const std::string& name);

/// The record of `dir` when it is a directory holding "pyvenv.cfg" and "bin/python": python
/// paths, prefix, language and the "pyvenv.cfg" version set; kind, manager, name and metadata as
/// given. The probe part of the version rule is left to `apply_version_rule`.
std::optional<RuntimeEnvironment> virtual_environment_record(const std::string& dir, EnvironmentKind kind,
                                                             PackageManager package_manager,
                                                             std::optional<std::string> name,
                                                             wire::OrderedMap<std::string> metadata);

/// Probes the Python interpreter of every environment that has one and sets the answer as its
/// version where none is set yet (a version from "pyvenv.cfg" wins; its probe still runs). The
/// probes run side by side, bounded by the CPUs; the list keeps its order.
boost::asio::awaitable<void> apply_version_rule(std::vector<RuntimeEnvironment>& environments);

/// As `apply_version_rule`, but all probes start at once and one still running at `due` is given
/// up and its environment dropped, so an interpreter that hangs on "--version", such as a slow
/// shim, does not cost the locator every other environment.
boost::asio::awaitable<void> apply_version_rule_until(std::vector<RuntimeEnvironment>& environments,
                                                      std::chrono::steady_clock::time_point due);

/// A path component as a name: none when it is missing or not valid UTF-8.
std::optional<std::string> component_name(const std::string& path);

/// Appends the record of each of `entries` (names listed in `folder`) that is a virtual
/// environment: of `kind` and `package_manager`, named by its folder, with `source` as its "source".
void append_virtual_environments(const std::string& folder, const std::vector<std::string>& entries,
                                 EnvironmentKind kind, PackageManager package_manager, const std::string& source,
                                 std::vector<RuntimeEnvironment>& environments);

/// `{"<key>": "<value>"}`.
wire::OrderedMap<std::string> metadata_of(std::string key, std::string value);

}  // namespace zarvo::env_discovery
