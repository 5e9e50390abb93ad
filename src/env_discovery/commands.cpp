#include "env_discovery/commands.hpp"
#include "resolved_env.hpp"
#include "wire/writer.hpp"

#include "env_discovery/orchestrator.hpp"

namespace zarvo::env_discovery {

boost::asio::awaitable<std::vector<RuntimeEnvironment>> discover_environments(std::vector<std::string> workspace_roots,
                                                                              std::string path_text) {
    DiscoveryOrchestrator orchestrator(std::move(workspace_roots), std::move(path_text));
    co_return co_await orchestrator.discover();
}

}  // namespace zarvo::env_discovery

namespace zarvo::env_discovery {

ipc::Command discover_environments_command() {
    using Answer = ipc::WrittenJson<std::vector<RuntimeEnvironment>>;
    return ipc::task_command<Answer, std::string>(
        "discover_environments", "",
        [](ipc::CallContext& call, std::vector<std::string> workspace_roots) -> boost::asio::awaitable<Answer> {
            std::string path = *call.state<ResolvedEnv>("resolved")->path();
            auto environments = co_await discover_environments(std::move(workspace_roots), std::move(path));
            co_return Answer{wire::to_json(environments, {.fail_on_invalid_utf8 = true})};
        },
        ipc::os_arg<std::vector<std::string>>("workspace_roots"));
}

}  // namespace zarvo::env_discovery
