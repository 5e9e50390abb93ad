#pragma once
// The kernel-discovery commands bound for the dispatcher.

#include "ipc/command.hpp"

namespace zarvo::kernels {

/// "discover_kernels_with_envs".
ipc::Command discover_kernels_with_envs_command();

}  // namespace zarvo::kernels
