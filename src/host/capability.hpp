#pragma once
// The main window's resolved capability: which plug-in commands the page may call, from which
// window, and the global scopes handed to the plug-ins; and the gate that applies it to a call.

#include "host/fs_scope.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::host {

/// One grant of a command: local pages only, for windows whose label matches a pattern.
struct CommandGrant {
    std::vector<std::string> windows;
};

struct ResolvedCapability {
    /// "plugin:<plug-in>|<command>" to its grants, in key order.
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    FsScope fs_scope;
    /// URL patterns of the opener; "*" matches any text.
    std::vector<std::string> opener_urls;
};

/// The capability of the window "main", resolved when the program is built.
const ResolvedCapability& main_capability();

/// Who is calling: the label of the calling window and whether the page is the application's
/// own (the private origin's main frame).
struct Caller {
    std::string window_label;
    bool local_page = false;
};

/// The gate's verdict on a call.
struct GateDecision {
    enum class Kind { application, plugin, refused } kind;
    std::string plugin;   ///< for `plugin`
    std::string command;  ///< for `plugin`
    std::string error;    ///< for `refused`: the call's error answer
};

/// The plug-ins that are registered: the application's six and the framework's core plug-ins.
bool plugin_registered(std::string_view plugin);

/// Applies the capability to a call of `name`. Application commands pass unchecked.
GateDecision gate_command(const ResolvedCapability& capability, std::string_view name, const Caller& caller);

/// The opener's check: the URL matches a pattern case-sensitively, "*" matching anything.
bool opener_url_allowed(const ResolvedCapability& capability, std::string_view url);

}  // namespace zarvo::host
