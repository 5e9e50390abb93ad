#pragma once
// Runs every environment source side by side, each under its own deadline, and merges what they
// find: in priority order, each environment once.

#include "env_discovery/locator.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::env_discovery {

/// The locators by priority: a locator's priority is its index; other names rank after all.
inline constexpr std::array<std::string_view, 8> locator_order = {"conda", "poetry",     "pipenv", "hatch",
                                                                  "uv",    "virtualenv", "pyenv",  "path"};

/// How long one locator may take before its findings are given up.
inline constexpr std::chrono::seconds locator_deadline{5};

/// The priority of a locator name (8 for a name not listed).
std::size_t locator_priority(std::string_view name);

/// One locator's findings, under its name.
using LocatorFindings = std::pair<std::string, std::vector<RuntimeEnvironment>>;

/// `locator.locate(path_text)` under `deadline` from now: the list, or an empty list when the
/// locator fails or the deadline passes first (results are all or nothing).
boost::asio::awaitable<LocatorFindings> run_locator_with_deadline(
    std::string name, EnvironmentLocator& locator, std::string path_text,
    std::chrono::milliseconds deadline = locator_deadline);

/// Stable sort by locator priority, then one environment per `environment_key` of its interpreter
/// (the first kept): a virtual environment is its own, other interpreters are one per resolved file.
std::vector<RuntimeEnvironment> merge_findings(std::vector<LocatorFindings> findings);

/// Built afresh for every discovery.
class DiscoveryOrchestrator {
public:
    /// The eight locators in registry order, for these workspace roots and PATH text.
    DiscoveryOrchestrator(std::vector<std::string> workspace_roots, std::string path_text);
    /// With locators of the caller's choice, in registry order.
    DiscoveryOrchestrator(std::vector<std::unique_ptr<EnvironmentLocator>> locators, std::string path_text);

    /// Every available locator's environments, merged; never fails. The user's probe cache is read
    /// again if another process replaced it, and what the probes learned is saved at the end.
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> discover();

private:
    std::vector<std::unique_ptr<EnvironmentLocator>> locators_;
    std::string path_;
};

}  // namespace zarvo::env_discovery
