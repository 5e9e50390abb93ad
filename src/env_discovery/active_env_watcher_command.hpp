#pragma once
// "watch_active_environment" bound for the dispatcher.

#include "ipc/command.hpp"

namespace zarvo::env_discovery {

/// "watch_active_environment": runs on the dispatching thread with the
/// `ActiveEnvironmentWatcherState`; announcements go out as "lsp-environment-changed".
ipc::Command watch_active_environment_command();

}  // namespace zarvo::env_discovery
