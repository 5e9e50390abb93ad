#pragma once
// The plug-in commands the page may call ("plugin:<plug-in>|<command>"), behind the gate, and the
// one entry through which every host hands a page's call to the core. Each plug-in command is an
// ordinary described command: its arguments are read by the same rules as the application's own,
// and its argument and answer types are generated into the page's bindings with them.

#include "host/capability.hpp"
#include "host/desktop.hpp"
#include "ipc/app.hpp"
#include "ipc/command.hpp"
#include "ipc/invocation.hpp"

namespace zarvo::host {

/// Every plug-in command, in the order the bindings list them.
ipc::CommandSet plugin_commands();

class Plugins {
public:
    /// Manages the plug-ins' services (`PluginServices`) beside the application's states.
    Plugins(ipc::App& app, Desktop& desktop, const ResolvedCapability& capability);

    /// Runs one plug-in command; false when the plug-in has no such command.
    bool run(std::string_view plugin, std::string_view command, ipc::Invocation& invocation);

    /// Releases what the plug-ins hold for the page behind `page` (its folder watches): the page
    /// was closed, crashed or gave way to a new document, and will never release it itself.
    void page_gone(const ipc::ChannelTransport& page);

private:
    ipc::App& app_;
    ipc::CommandSet commands_;
};

/// Gate, then dispatch: application commands to the dispatcher, plug-in commands to `plugins`;
/// refusals and unknown names are answered here.
void dispatch_call(const ipc::CommandSet& commands, ipc::App& app, Plugins& plugins, const Caller& caller,
                   ipc::Invocation invocation);

}  // namespace zarvo::host
