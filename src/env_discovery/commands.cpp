#include "env_discovery/commands.hpp"

#include "env_discovery/orchestrator.hpp"

namespace zarvo::env_discovery {

boost::asio::awaitable<std::vector<RuntimeEnvironment>> discover_environments(std::vector<std::string> workspace_roots,
                                                                              std::string path_text) {
    DiscoveryOrchestrator orchestrator(std::move(workspace_roots), std::move(path_text));
    co_return co_await orchestrator.discover();
}

}  // namespace zarvo::env_discovery
