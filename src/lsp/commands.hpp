#pragma once
#include "ipc/command.hpp"

#include <vector>

namespace zarvo::lsp {

/// The fifteen language-server commands, in registry order.
std::vector<ipc::Command> lsp_commands();

}  // namespace zarvo::lsp
