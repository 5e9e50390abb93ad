#pragma once
// The five terminal commands as the dispatcher runs them.
#include "ipc/command.hpp"

namespace zarvo::terminal {

/// "spawn_terminal", "write_terminal", "resize_terminal", "kill_terminal" and "list_terminals", in
/// registry order; each runs on the main thread with the managed `TerminalManager` as `manager`.
void add_terminal_commands(ipc::CommandSet& commands);

}  // namespace zarvo::terminal
