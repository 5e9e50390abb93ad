/*
 * Runs discovery in two concurrent rounds, first asking each locator whether it is available, then
 * running the available ones under a deadline. Each task writes only to the slot of its own index,
 * so results need no lock and keep the locators' order. The findings are then flattened, sorted by
 * priority and reduced to one record per environment key. The probe cache, when there is one, is
 * refreshed before the first round and saved after the second, so that it includes what the
 * locators learned.
 */
#include "env_discovery/orchestrator.hpp"

#include "env_discovery/concurrent.hpp"
#include "env_discovery/environment_key.hpp"
#include "env_discovery/locators/conda.hpp"
#include "env_discovery/locators/hatch.hpp"
#include "env_discovery/locators/path.hpp"
#include "env_discovery/locators/pipenv.hpp"
#include "env_discovery/locators/poetry.hpp"
#include "env_discovery/locators/pyenv.hpp"
#include "env_discovery/locators/uv.hpp"
#include "env_discovery/locators/virtualenv.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/pip_presence.hpp"
#include "env_discovery/probe_cache.hpp"
#include "env_discovery/program_query.hpp"
#include "runtime/deadline.hpp"

#include <algorithm>
#include <set>

namespace zarvo::env_discovery {

// An unknown name leaves `found` at the end, which gives the array's size; "hatch" gives 3.
std::size_t locator_priority(std::string_view name) {
    const auto* found = std::find(locator_order.begin(), locator_order.end(), name);
    return static_cast<std::size_t>(found - locator_order.begin());
}

boost::asio::awaitable<LocatorFindings> run_locator_with_deadline(std::string name, EnvironmentLocator& locator,
                                                                  std::string path_text,
                                                                  std::chrono::milliseconds deadline) {
    // Taken before the locator starts, so the lateness test below covers the whole run.
    const auto due = runtime::deadline_after(deadline);
    std::optional<std::vector<RuntimeEnvironment>> found;
    std::exception_ptr failure;
    try {
        found = co_await runtime::with_timeout(locator.locate(std::move(path_text)), deadline);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation of the whole discovery passes on; a failing locator just contributes nothing.
    if (failure && is_cancellation(failure)) std::rethrow_exception(failure);
    // All or nothing: a locator cut short may still hand back what it had when it stopped.
    if (runtime::Clock::now() >= due) found.reset();
    // A failure and a late finish both leave `found` empty and so become an empty list under the
    // locator's name.
    co_return LocatorFindings{std::move(name), found.value_or(std::vector<RuntimeEnvironment>{})};
}

std::vector<RuntimeEnvironment> merge_findings(std::vector<LocatorFindings> findings) {
    std::vector<std::pair<std::size_t, RuntimeEnvironment>> flat;
    for (auto& [name, environments] : findings) {
        const std::size_t priority = locator_priority(name);
        for (auto& env : environments) flat.emplace_back(priority, std::move(env));
    }
    // Stability keeps each locator's own order among records of equal priority.
    std::stable_sort(flat.begin(), flat.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::set<std::string> keys;
    std::vector<RuntimeEnvironment> kept;
    for (auto& [priority, env] : flat) {
        // `insert` reports false for a key already seen. If conda (0) and path (7) report the same
        // key, conda's record was sorted first and stays.
        if (keys.insert(environment_key(env.python_path)).second) kept.push_back(std::move(env));
    }
    return kept;
}

DiscoveryOrchestrator::DiscoveryOrchestrator(std::vector<std::string> workspace_roots, std::string path_text)
    : path_(std::move(path_text)) {
    locators_.push_back(std::make_unique<CondaLocator>());
    locators_.push_back(std::make_unique<PoetryLocator>());
    locators_.push_back(std::make_unique<PipenvLocator>());
    locators_.push_back(std::make_unique<HatchLocator>());
    // uv gets a copy of the roots and virtualenv, the last user, takes them by move; swapping
    // these two lines would leave uv without roots.
    locators_.push_back(std::make_unique<UvLocator>(workspace_roots));
    locators_.push_back(std::make_unique<VirtualenvLocator>(std::move(workspace_roots)));
    locators_.push_back(std::make_unique<PyenvLocator>());
    locators_.push_back(std::make_unique<PathLocator>());
}

DiscoveryOrchestrator::DiscoveryOrchestrator(std::vector<std::unique_ptr<EnvironmentLocator>> locators,
                                             std::string path_text)
    : locators_(std::move(locators)), path_(std::move(path_text)) {}

boost::asio::awaitable<std::vector<RuntimeEnvironment>> DiscoveryOrchestrator::discover() {
    const auto cache = user_probe_cache();
    if (cache) cache->refresh();
    const std::size_t count = locators_.size();
    // `char` rather than `bool`, since `vector<bool>` packs neighbours into shared storage and the
    // tasks write their flags separately.
    std::vector<char> available(count, 0);
    co_await for_each_concurrently(count, 0, [&](std::size_t i) -> boost::asio::awaitable<void> {
        available[i] = co_await locators_[i]->is_available(path_);
    });

    std::vector<LocatorFindings> findings(count);
    co_await for_each_concurrently(count, 0, [&](std::size_t i) -> boost::asio::awaitable<void> {
        // An unavailable locator leaves an empty pair in its slot, which adds nothing to the
        // merge.
        if (!available[i]) co_return;
        findings[i] = co_await run_locator_with_deadline(std::string(locators_[i]->name()), *locators_[i], path_);
    });
    if (cache) cache->save();
    auto environments = merge_findings(std::move(findings));
    // Done after the merge, so dropped duplicates cost no file lookups.
    mark_externally_managed(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
