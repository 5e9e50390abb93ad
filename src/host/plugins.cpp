/*
 * Joins the file and desktop plug-in commands into one set and routes a page's call either there
 * or to the application's own commands, as the gate decides. Constructing Plugins registers the
 * services that plug-in commands use, so it comes before the first dispatch. A handler lookup that
 * returns false becomes a "not found" answer in dispatch_call.
 */
#include "host/plugins.hpp"

#include "host/desktop_plugins.hpp"
#include "host/fs_plugin.hpp"
#include "host/plugin_services.hpp"
#include "runtime/runtime.hpp"

namespace zarvo::host {

ipc::CommandSet plugin_commands() {
    ipc::CommandSet commands;
    for (auto& command : fs_plugin_commands()) commands.add(std::move(command));
    for (auto& command : desktop_plugin_commands()) commands.add(std::move(command));
    return commands;
}

Plugins::Plugins(ipc::App& app, Desktop& desktop, const ResolvedCapability& capability)
    : app_(app), commands_(plugin_commands()) {
    app.states().manage(std::make_shared<PluginServices>(desktop, capability, app.runtime().executor()));
}

bool Plugins::run(std::string_view plugin, std::string_view command, ipc::Invocation& invocation) {
    // The gate split the name, and the lookup needs it whole again: "fs" and "stat" become
    // "plugin:fs|stat".
    invocation.command = "plugin:" + std::string(plugin) + "|" + std::string(command);
    return ipc::invoke_handler(commands_, app_, invocation);
}

void Plugins::page_gone(const ipc::ChannelTransport& page) {
    // Watches are matched by the transport's address, so the page's own transport object must be
    // passed.
    if (auto services = app_.states().find<PluginServices>()) services->folder_watches.end_page(&page);
}

void dispatch_call(const ipc::CommandSet& commands, ipc::App& app, Plugins& plugins, const Caller& caller,
                   ipc::Invocation invocation) {
    GateDecision decision = gate_command(main_capability(), invocation.command, caller);
    switch (decision.kind) {
    case GateDecision::Kind::refused: invocation.responder.error_text(decision.error); return;
    case GateDecision::Kind::application:
        if (!ipc::invoke_handler(commands, app, invocation)) {
            // The responder is used after the lookup, so false must mean that nothing has answered
            // yet.
            invocation.responder.error_text("Command " + invocation.command + " not found");
        }
        return;
    case GateDecision::Kind::plugin:
        if (!plugins.run(decision.plugin, decision.command, invocation)) {
            invocation.responder.error_text("Command " + decision.command + " not found");
        }
        return;
    }
}

}  // namespace zarvo::host
