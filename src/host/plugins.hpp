#pragma once
// The plug-in commands the page may call ("plugin:<plug-in>|<command>"), behind the gate, and
// the one entry through which every host hands a page's call to the core.
//
// Arguments (JSON objects) and answers, as the page-side wrappers send and read them:
//   fs|read_dir {path}                 -> [{name, isDirectory, isFile, isSymlink}]
//   fs|exists {path}                   -> bool
//   fs|stat {path}                     -> {isFile, isDirectory, isSymlink, size, mtime (ms)|null}
//   fs|read_text_file {path}           -> text;  fs|read_file {path} -> [bytes]
//   fs|write_text_file {path, contents, options?: {append}} -> null
//   fs|mkdir {path, options?: {recursive}}       -> null
//   fs|remove {path, options?: {recursive}}      -> null
//   fs|rename {oldPath, newPath} -> null; an entry at newPath is never replaced (an error instead)
//   fs|copy_file {fromPath, toPath} -> null
//   path|join {paths: [..]}, path|dirname {path}, path|basename {path, ext?} -> text
//   dialog|open {options: {directory, multiple, title, defaultPath}} -> path | [paths] | null
//   dialog|confirm / dialog|ask {message, title?} -> bool;  dialog|message {message, title?} -> null
//   clipboard-manager|write_text {text} -> null;  opener|open_url {url} -> null
//   event|listen {event, handler} -> id;  event|unlisten {event, eventId} -> null
//   event|emit / event|emit_to {event, payload} -> null (delivered to every page as an event)
//   process|restart, process|exit {code}, window|start_dragging, window|internal_toggle_maximize
//   updater|* -> error "updates are not built yet"

#include "host/capability.hpp"
#include "ipc/app.hpp"
#include "ipc/command.hpp"
#include "ipc/invocation.hpp"

#include <boost/json/object.hpp>

#include <atomic>

namespace zarvo::host {

/// What the plug-ins need of the desktop; the window host shows real dialogs, the browser test
/// host answers from a script.
class Desktop {
public:
    virtual ~Desktop() = default;
    /// Picks files or folders: answers a path, a list of paths, or null when cancelled.
    virtual void open_dialog(const boost::json::object& options, ipc::Responder responder) = 0;
    /// Asks a question: answers true or false.
    virtual void confirm_dialog(const boost::json::object& options, ipc::Responder responder) = 0;
    virtual bool write_clipboard(const std::string& text) = 0;
    /// Opens a URL the opener's check let through in another application.
    virtual bool open_url(const std::string& url) = 0;
    virtual void start_dragging() = 0;
    virtual void toggle_maximize() = 0;
    /// Ends the event loop; with `restart` the program starts again afterwards.
    virtual void quit(bool restart, int code) = 0;
};

class Plugins {
public:
    Plugins(ipc::App& app, Desktop& desktop, const ResolvedCapability& capability)
        : app_(app), desktop_(desktop), capability_(capability) {}

    /// Runs one plug-in command; false when the plug-in has no such command.
    bool run(std::string_view plugin, std::string_view command, ipc::Invocation& invocation);

private:
    bool run_fs(std::string_view command, const boost::json::object& args, ipc::Responder& responder);

    ipc::App& app_;
    Desktop& desktop_;
    const ResolvedCapability& capability_;
    std::atomic<std::uint64_t> next_listener_{1};
};

/// Gate, then dispatch: application commands to the dispatcher, plug-in commands to `plugins`;
/// refusals and unknown names are answered here.
void dispatch_call(const ipc::CommandSet& commands, ipc::App& app, Plugins& plugins, const Caller& caller,
                   ipc::Invocation invocation);

}  // namespace zarvo::host
