#pragma once
// The kernel-discovery and kernel-provisioning commands bound for the dispatcher.

#include "ipc/command.hpp"

namespace zarvo::kernels {

/// "list_kernel_specs".
ipc::Command list_kernel_specs_command();

/// "discover_kernels_with_envs".
ipc::Command discover_kernels_with_envs_command();

/// "install_kernel", "kernel_install_status" and "uninstall_kernel", in this order.
std::vector<ipc::Command> kernel_provisioning_commands();

}  // namespace zarvo::kernels
