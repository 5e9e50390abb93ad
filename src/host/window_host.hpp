#pragma once
// The window host: one GTK window "main" with a WebKitGTK web view showing the embedded
// frontend under the private origin zarvo://localhost, local files under asset://localhost/.
// Page -> core through the script message handler "zarvo"; core -> page through one ordered
// queue flushed in batches into `window.__ZARVO_IPC__.receive(batch)`, the batch passed as an
// argument of the called function, never spliced into script text.
//
// The page-side object installed before any page script runs (top frame only):
//   window.__ZARVO_IPC__.postMessage(text)   sends one request (JSON text)
//   window.__ZARVO_IPC__.onReceive(fn)       fn(batchText) for every batch, earlier ones first;
//                                            several receivers may listen; returns their removal
// Each message goes to the handler prefixed with a per-process key that only that object holds;
// messages without it, or while the view shows anything but the private origin, are dropped.
//
// With `automation`, WebKitWebDriver may drive the window: the web context allows automation and
// the session's "create-web-view" gets the main view; closing the view ends the program. A
// driver cannot reach native dialogs, so under automation they may answer from a script instead.

#include "host/app_config.hpp"
#include "host/plugins.hpp"
#include "ipc/app.hpp"
#include "ipc/command.hpp"

#include <boost/json/array.hpp>

#include <filesystem>
#include <functional>
#include <memory>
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

class WindowHost : public ipc::Host {
public:
    /// Opens the display; throws when there is none.
    WindowHost(const AppContext& context, WindowOptions options);
    ~WindowHost() override;

    bool deliver_event(std::string_view name, std::string json) override;
    bool maximize_window(std::string_view label) override;

    /// Creates the window, then runs the event loop on this (the main) thread; `setup` runs
    /// once when the loop has started. Returns when the window closes or the page quits.
    void run(const ipc::CommandSet& commands, ipc::App& app, std::function<void()> setup);

    /// Whether the page asked for a restart, and the exit code it asked for.
    bool restart_requested() const;
    int exit_code() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zarvo::host
