/*
 * Builds the whole set of commands by asking each subsystem for its own and adding them to one
 * CommandSet, which is returned by value. Subsystems hand over a single command, a collection to
 * be moved in one by one, or fill the set themselves. The shell environment status command is the
 * one defined here.
 */
#include "env_discovery/active_env_watcher_command.hpp"
#include "env_discovery/commands.hpp"
#include "fs_search/commands.hpp"
#include "kernel/commands.hpp"
#include "kernels/commands.hpp"
#include "kernels/extensions/spec_name.hpp"
#include "lib.hpp"
#include "link_metadata/commands.hpp"
#include "lsp/commands.hpp"
#include "resolved_env.hpp"
#include "tabular/commands.hpp"
#include "terminal/commands.hpp"

namespace zarvo {

namespace {

ipc::Command get_shell_env_status() {
    // The handler captures nothing and looks up the shared state at each call, so it reports the
    // status as it stands then.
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
    commands.add(kernels::list_kernel_specs_command());
    for (auto& command : kernel::kernel_session_commands()) commands.add(std::move(command));
    // The kernel naming function is passed in as an argument here, where both subsystems are
    // already included.
    commands.add(env_discovery::discover_environments_command(kernels::name_kernels));
    commands.add(kernels::discover_kernels_with_envs_command());
    for (auto& command : kernels::kernel_provisioning_commands()) commands.add(std::move(command));
    commands.add(env_discovery::watch_active_environment_command());
    for (auto& command : lsp::lsp_commands()) commands.add(std::move(command));
    commands.add(tabular::parse_table_command());
    commands.add(fs_search::fs_search_command());
    commands.add(fs_search::search_in_files_command());
    commands.add(fs_search::search_in_files_streaming_command());
    commands.add(fs_search::cancel_content_search_command());
    commands.add(link_metadata::fetch_link_metadata_command());
    terminal::add_terminal_commands(commands);
    commands.add(get_shell_env_status());
    return commands;
}

}  // namespace zarvo
