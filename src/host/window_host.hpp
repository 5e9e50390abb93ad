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

#include "host/window.hpp"

#include <memory>

namespace zarvo::host {

class WindowHost : public Window {
public:
    /// Opens the display; throws when there is none.
    WindowHost(const AppContext& context, WindowOptions options);
    ~WindowHost() override;

    bool deliver_event(std::string message) override;
    bool maximize_window(std::string_view label) override;

    void run(const ipc::CommandSet& commands, ipc::App& app, std::function<void()> setup) override;

    bool restart_requested() const override;
    int exit_code() const override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zarvo::host
