#include "kernels/commands.hpp"

#include "kernels/kernel_discovery.hpp"
#include "resolved_env.hpp"
#include "wire/writer.hpp"

namespace zarvo::kernels {

ipc::Command discover_kernels_with_envs_command() {
    using Answer = ipc::WrittenJson<std::vector<JupyterKernel>>;
    return ipc::task_command<Answer, std::string>(
        "discover_kernels_with_envs", "",
        [](ipc::CallContext& call, std::vector<std::string> workspace_roots) -> boost::asio::awaitable<Answer> {
            std::string path = *call.state<ResolvedEnv>("resolved")->path();
            auto kernels = co_await discover_kernels_with_envs(std::move(workspace_roots), std::move(path));
            co_return Answer{wire::to_json(kernels, {.fail_on_invalid_utf8 = true})};
        },
        ipc::arg<std::vector<std::string>>("workspace_roots"));
}

}  // namespace zarvo::kernels
