/*
 * Answers a discovery call with JSON text. The command handler only takes the PATH text from the
 * resolved environment and creates the coroutine; inside it the search runs first, then `finish`
 * changes the found environments in place, and only then are they written, so the answer carries
 * what `finish` added.
 */
#include "env_discovery/commands.hpp"
#include "resolved_env.hpp"
#include "wire/writer.hpp"

#include "env_discovery/orchestrator.hpp"

namespace zarvo::env_discovery {

boost::asio::awaitable<std::vector<RuntimeEnvironment>> discover_environments(std::vector<std::string> workspace_roots,
                                                                              std::string path_text) {
    // Lives in this coroutine's frame, so it stays valid while `discover` is suspended; handing
    // back its awaitable without awaiting it here would destroy the orchestrator first.
    DiscoveryOrchestrator orchestrator(std::move(workspace_roots), std::move(path_text));
    co_return co_await orchestrator.discover();
}

}  // namespace zarvo::env_discovery

namespace zarvo::env_discovery {

namespace {

using Answer = ipc::WrittenJson<std::vector<RuntimeEnvironment>>;

// A coroutine of its own, holding its copy of `finish`: a capturing coroutine lambda would leave
// the task a reference into the lambda.
boost::asio::awaitable<Answer> finished_answer(std::vector<std::string> workspace_roots, std::string path,
                                               EnvironmentsFinish finish) {
    auto environments = co_await discover_environments(std::move(workspace_roots), std::move(path));
    finish(environments);
    co_return Answer{wire::to_json(environments, {.fail_on_invalid_utf8 = true})};
}

}  // namespace

ipc::Command discover_environments_command(EnvironmentsFinish finish) {
    return ipc::task_command<Answer, std::string>(
        "discover_environments", "",
        [finish = std::move(finish)](ipc::CallContext& call, std::vector<std::string> workspace_roots) {
            // A copy of the text, which the coroutine then owns, as it may run on after this
            // handler has returned.
            std::string path = *call.state<ResolvedEnv>("resolved")->path();
            return finished_answer(std::move(workspace_roots), std::move(path), finish);
        },
        ipc::os_arg<std::vector<std::string>>("workspace_roots"));
}

}  // namespace zarvo::env_discovery
