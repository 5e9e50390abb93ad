#pragma once
// The desktop window as the rest of the program sees it. Its GTK and WebKit side is built as a
// module of its own (window_module.hpp loads it) so that the headless and browser hosts never map
// those libraries: a short `zarvo --headless` run would otherwise spend half its time relocating them.

#include "host/app_config.hpp"
#include "ipc/app.hpp"
#include "ipc/command.hpp"

#include <boost/json/array.hpp>

#include <filesystem>
#include <functional>
#include <optional>

namespace zarvo::host {

struct WindowOptions {
    /// Lets WebKitWebDriver drive the window (test builds).
    bool automation = false;
    /// With automation only: dialogs show nothing and answer from this list, first to last,
    /// null once it runs out (a driver cannot reach a native dialog).
    std::optional<boost::json::array> scripted_dialogs;
    /// With scripted dialogs only: each file chooser the page asks for is made as for the user,
    /// and what GTK then holds of it (action, multiple, title) is added to this file as a
    /// JSON line before the scripted answer is given.
    std::optional<std::filesystem::path> dialog_log;
};

class Window : public ipc::Host {
public:
    /// Creates the window, then runs the event loop on this (the main) thread; `setup` runs
    /// once when the loop has started. Returns when the window closes or the page quits.
    virtual void run(const ipc::CommandSet& commands, ipc::App& app, std::function<void()> setup) = 0;

    /// Whether the page asked for a restart, and the exit code it asked for.
    virtual bool restart_requested() const = 0;
    virtual int exit_code() const = 0;
};

}  // namespace zarvo::host
