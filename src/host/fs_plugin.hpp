#pragma once
// The file-access plug-in ("fs"): every call runs on the blocking pool in its turn on the paths it
// names (see `FileCallOrder`), and acts on the path as named: a symbolic link is listed, stat'ed,
// removed, renamed and replaced as the link, never through it; only reading goes through a link,
// and then where it leads must pass the scope too.

#include "ipc/command.hpp"

#include <vector>

namespace zarvo::host {

/// The commands "plugin:fs|<command>", in the order the bindings list them.
std::vector<ipc::Command> fs_plugin_commands();

}  // namespace zarvo::host
