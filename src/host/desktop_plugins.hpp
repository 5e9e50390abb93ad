#pragma once
// The plug-ins that reach the desktop or the program itself: "dialog", "clipboard-manager",
// "opener", "process", "window" and "updater", plus the framework's "path" and "event" helpers.
// Each runs on the thread that received the call, as the desktop's toolkit wants.

#include "ipc/command.hpp"

#include <vector>

namespace zarvo::host {

/// Their commands "plugin:<plug-in>|<command>", in the order the bindings list them.
std::vector<ipc::Command> desktop_plugin_commands();

}  // namespace zarvo::host
