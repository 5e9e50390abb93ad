#pragma once
// The nine kernel-session commands, in registry order.

#include "ipc/command.hpp"

#include <vector>

namespace zarvo::kernel {

/// "connect_kernel", "disconnect_kernel", "interrupt_kernel", "restart_kernel", "execute_request",
/// "get_completions", "get_inspect", "send_comm_msg", "list_active_kernels".
std::vector<ipc::Command> kernel_session_commands();

}  // namespace zarvo::kernel
