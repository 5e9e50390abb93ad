#include "kernel/commands.hpp"
#include "lib.hpp"
#include "resolved_env.hpp"

namespace zarvo {

namespace {

ipc::Command get_shell_env_status() {
    return ipc::main_command<ShellEnvStatus, ipc::NoError>(
        "get_shell_env_status",
        " Read-only accessor for the current PATH-resolution outcome. Reads the shared\n"
        " [`ResolvedEnv`] so the value tracks the background refresh, not just the\n"
        " launch-time seed.",
        [](ipc::CallContext& call) { return call.state<ResolvedEnv>("state")->status(); });
}

}  // namespace

ipc::CommandSet command_registry() {
    ipc::CommandSet commands;
    for (auto& command : kernel::kernel_session_commands()) commands.add(std::move(command));
    commands.add(get_shell_env_status());
    return commands;
}

}  // namespace zarvo
