/*
 * Builds the list of commands through which a page reaches the desktop, the event system and the
 * updater. Each entry ties a full command name and its description to a handler and the names of
 * the JSON arguments it takes. Most handlers fetch the shared plug-in services from the call's
 * state and pass the request to the desktop interface, while the path helpers work on text alone.
 * A handler reports failure by throwing, and the exception's text says what went wrong. The
 * updater's slow work is moved to the blocking pool and awaited.
 */
#include "host/desktop_plugins.hpp"

#include "host/plugin_records.hpp"
#include "host/plugin_services.hpp"
#include "ipc/events.hpp"
#include "updater/updater.hpp"

#include <boost/json/serialize.hpp>

#include <filesystem>
#include <stdexcept>

namespace zarvo::host {
namespace {

namespace fs = std::filesystem;
using ipc::arg;
using ipc::Nothing;

// Dereferences the state registered as "plugins", so that state must be in place before a handler
// using it runs. Nothing here prolongs its life; handlers use the reference during the call and do
// not keep it.
PluginServices& services(ipc::CallContext& call) { return *call.state<PluginServices>("plugins"); }

/// The parts of the updater the page does not use: the one-step command serves every update.
ipc::Command unused_updater_command(std::string_view name) {
    // Both names are granted by the capability, so a call to them passes the gate; this handler
    // answers it with a text that points to the command to use.
    return ipc::main_command<Nothing, ipc::NoError>(
        name, " Not offered: \"download_and_install\" does both steps.",
        [](ipc::CallContext&) -> Nothing { throw std::runtime_error("use download_and_install"); });
}

namespace asio = boost::asio;

ipc::Command updater_check_command() {
    return ipc::task_command<std::optional<updater::UpdateInfo>, ipc::NoError>(
        "plugin:updater|check", " Asks the update server for a newer version: the update on offer, or null.",
        [](ipc::CallContext& call) -> asio::awaitable<std::optional<updater::UpdateInfo>> {
            // Fetched before the first suspension and copied into the work, so the pool thread
            // does not touch `call`.
            auto updates = call.state<updater::Updater>("updater");
            // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
            auto work = [updates] { return updates->check(); };
            co_return co_await call.app().runtime().spawn_blocking(std::move(work));
        });
}

ipc::Command updater_install_command() {
    return ipc::task_command<Nothing, ipc::NoError>(
        "plugin:updater|download_and_install",
        " Downloads the update `rid`, checks its signature and replaces the program with it, reporting\n"
        " on `onEvent`; the installed program is untouched unless every step succeeds.",
        [](ipc::CallContext& call, std::uint32_t rid,
           ipc::Channel<updater::DownloadEvent> on_event) -> asio::awaitable<Nothing> {
            auto updates = call.state<updater::Updater>("updater");
            // The channel is moved into the work, because the handler's own argument should not be
            // shared with the pool thread. The inner callback borrows it by reference, so progress
            // has to be reported before download_and_install returns. The returned 0 is a mere
            // placeholder that the co_await drops.
            auto work = [updates, rid, channel = std::move(on_event.channel)] {
                updates->download_and_install(rid, [&](const updater::DownloadEvent& e) { channel.send(e); });
                return 0;
            };
            co_await call.app().runtime().spawn_blocking(std::move(work));
            co_return Nothing{};
        },
        arg<std::uint32_t>("rid"), arg<ipc::Channel<updater::DownloadEvent>>("onEvent"));
}

}  // namespace

// The order of the push_backs is the order of the result, which the bindings follow. A command
// added here also needs an entry in the granted commands of capability.cpp, or the gate refuses
// it.
std::vector<ipc::Command> desktop_plugin_commands() {
    std::vector<ipc::Command> commands;
    commands.push_back(ipc::main_command<std::string, ipc::NoError>(
        "plugin:path|join", " The paths joined and normalised.",
        [](ipc::CallContext&, std::vector<std::string> paths) {
            fs::path joined;
            // An absolute part replaces what was joined before it: "/a" then "/c" gives "/c". The
            // normalising is purely textual and does not look at the disk, so "/a/b" then "../c"
            // gives "/a/c" even if "b" is a symbolic link. An empty list gives an empty string.
            for (const auto& part : paths) joined /= part;
            return joined.lexically_normal().string();
        },
        arg<std::vector<std::string>>("paths")));
    commands.push_back(ipc::main_command<std::string, ipc::NoError>(
        "plugin:path|dirname", " The folder part of a path.",
        [](ipc::CallContext&, std::string path) {
            fs::path given(path);
            // Refuses "" and "/", which have nothing below the root. A bare name such as "a"
            // passes and answers an empty string; "/a/b" gives "/a", while "/a/b/" gives "/a/b"
            // because the trailing slash counts as an empty last component.
            if (!given.has_relative_path()) throw std::runtime_error("Path does not have a parent");
            return given.parent_path().string();
        },
        arg<std::string>("path")));
    commands.push_back(ipc::main_command<std::string, ipc::NoError>(
        "plugin:path|basename", " The last component of a path, without `ext` when it ends with it.",
        [](ipc::CallContext&, std::string path, std::optional<std::string> ext) {
            // A path ending in a slash has an empty file name, so "/a/b/" answers "".
            std::string name = fs::path(path).filename().string();
            // The suffix is compared as plain text, dot included: "report.txt" without ".txt" is
            // cut from 10 to 6 characters, "report", but without "txt" it becomes "report.". The
            // ends_with test also keeps the subtraction from going below zero.
            if (ext && name.ends_with(*ext)) name.resize(name.size() - ext->size());
            return name;
        },
        arg<std::string>("path"), arg<std::optional<std::string>>("ext")));

    commands.push_back(ipc::main_command<wire::JsonValue, ipc::NoError>(
        "plugin:dialog|open",
        " Shows a file chooser (a folder chooser with `directory`): the chosen path, a list of paths\n"
        " with `multiple`, or null when cancelled.",
        [](ipc::CallContext& call, std::optional<bool> directory, std::optional<bool> multiple,
           std::optional<std::string> title, std::optional<std::string> default_path) {
            // Absent flags count as false, giving a chooser for one file. Title and default path
            // stay optional, so the desktop can tell "not given" from an empty text.
            return services(call).desktop.open_dialog(OpenDialogOptions{
                directory.value_or(false), multiple.value_or(false), std::move(title), std::move(default_path)});
        },
        arg<std::optional<bool>>("directory"), arg<std::optional<bool>>("multiple"),
        arg<std::optional<std::string>>("title"), arg<std::optional<std::string>>("default_path")));
    // The two names share one handler and behave alike; an absent `kind` is passed on as absent.
    for (std::string_view name : {"plugin:dialog|confirm", "plugin:dialog|ask"}) {
        commands.push_back(ipc::main_command<bool, ipc::NoError>(
            name, " Asks a question: true when the user agrees.",
            [](ipc::CallContext& call, std::string message, std::optional<std::string> title,
               std::optional<DialogKind> kind) {
                return services(call).desktop.confirm_dialog(
                    MessageDialogOptions{std::move(message), std::move(title), kind});
            },
            arg<std::string>("message"), arg<std::optional<std::string>>("title"),
            arg<std::optional<DialogKind>>("kind")));
    }

    commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
        "plugin:clipboard-manager|write_text", " Puts the text on the system clipboard.",
        [](ipc::CallContext& call, std::string text) {
            // The desktop reports failure as false; it is turned into an exception here so that
            // the page's call fails instead of appearing to succeed.
            if (!services(call).desktop.write_clipboard(text)) throw std::runtime_error("clipboard unavailable");
            return Nothing{};
        },
        arg<std::string>("text")));
    commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
        "plugin:opener|open_url", " Opens a web or mail link in the application the system picks for it.",
        [](ipc::CallContext& call, std::string url) {
            PluginServices& s = services(call);
            // The check must stay ahead of open_url, since the desktop expects a URL that has
            // already been let through. The two messages differ so that a refused URL can be told
            // from one the system failed to open.
            if (!opener_url_allowed(s.capability, url)) throw std::runtime_error("Not allowed to open url " + url);
            if (!s.desktop.open_url(url)) throw std::runtime_error("Failed to open url " + url);
            return Nothing{};
        },
        arg<std::string>("url")));

    commands.push_back(ipc::main_command<std::uint64_t, ipc::NoError>(
        "plugin:event|listen", " Registers a page listener of an event: its id.",
        [](ipc::CallContext& call, std::string, std::uint32_t) { return services(call).next_listener++; },
        arg<std::string>("event"), arg<std::uint32_t>("handler")));
    commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
        "plugin:event|unlisten", " Ends a page listener.",
        [](ipc::CallContext&, std::string, std::uint64_t) { return Nothing{}; }, arg<std::string>("event"),
        arg<std::uint64_t>("event_id")));
    // The shared handler reads no target argument, so "emit_to" reaches the same pages as "emit".
    for (std::string_view name : {"plugin:event|emit", "plugin:event|emit_to"}) {
        commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
            name, " Delivers an event to every page.",
            [](ipc::CallContext& call, std::string event, wire::JsonValue payload) {
                // The page names the event: a name that no listener could be registered under
                // fails the call rather than being carried to every page.
                if (!ipc::legal_event_name(event)) throw std::runtime_error(ipc::illegal_event_name_text(event));
                // The payload goes back to JSON text to be embedded in the event message. The
                // result of deliver_event is not examined, so the call succeeds whatever it
                // returns.
                call.app().host().deliver_event(ipc::event_message(event, boost::json::serialize(payload)));
                return Nothing{};
            },
            arg<std::string>("event"), arg<wire::JsonValue>("payload")));
    }

    commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
        "plugin:process|restart", " Ends the program and starts it again.", [](ipc::CallContext& call) {
            // Asks the event loop to end rather than exiting on the spot, so the handler still
            // returns its answer.
            services(call).desktop.quit(true, 0);
            return Nothing{};
        }));
    commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
        "plugin:process|exit", " Ends the program with the exit code.",
        [](ipc::CallContext& call, std::optional<std::int32_t> code) {
            // Without a code the program ends with 0, the usual sign of success.
            services(call).desktop.quit(false, code.value_or(0));
            return Nothing{};
        },
        arg<std::optional<std::int32_t>>("code")));
    commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
        "plugin:window|start_dragging", " Starts moving the window with the pointer.", [](ipc::CallContext& call) {
            services(call).desktop.start_dragging();
            return Nothing{};
        }));
    commands.push_back(ipc::main_command<Nothing, ipc::NoError>("plugin:window|internal_toggle_maximize",
                                                                " Maximises the window, or restores a maximised one.",
                                                                [](ipc::CallContext& call) {
                                                                    services(call).desktop.toggle_maximize();
                                                                    return Nothing{};
                                                                }));
    commands.push_back(ipc::main_command<Nothing, ipc::NoError>(
        "plugin:window|listen_close_requests",
        " While `listening`, the window's close button sends \"window-close-requested\" to the page\n"
        " instead of closing; the page then ends the program or keeps the window. A page that goes\n"
        " away, crashes or stops answering stops listening, so the button closes again.",
        [](ipc::CallContext& call, bool listening) {
            services(call).desktop.listen_close_requests(listening);
            return Nothing{};
        },
        arg<bool>("listening")));
    commands.push_back(updater_check_command());
    // The two commands that are not offered are placed around the install command to keep the
    // bindings' order.
    commands.push_back(unused_updater_command("plugin:updater|download"));
    commands.push_back(updater_install_command());
    commands.push_back(unused_updater_command("plugin:updater|install"));
    return commands;
}

}  // namespace zarvo::host
