/*
 * Connects the page's command to the shared watcher state, passing both arguments on unchanged and
 * supplying the sink that emits each announcement as an event.
 */
#include "env_discovery/active_env_watcher_command.hpp"

#include "env_discovery/active_env_watcher.hpp"

namespace zarvo::env_discovery {

ipc::Command watch_active_environment_command() {
    return ipc::main_command<ipc::Nothing, std::string>(
        "watch_active_environment", "",
        [](ipc::CallContext& call, std::optional<std::string> prefix, std::optional<std::string> python_path) {
            // The sink keeps this reference after the call returns, so the application must
            // outlive the watch.
            ipc::App& app = call.app();
            call.state<ActiveEnvironmentWatcherState>("state")->watch(
                prefix, python_path, [&app](const LspEnvironmentChanged& payload) { ipc::emit_event(app, payload); });
            return ipc::Nothing{};
        },
        ipc::os_arg<std::optional<std::string>>("prefix"), ipc::os_arg<std::optional<std::string>>("python_path"));
}

}  // namespace zarvo::env_discovery
