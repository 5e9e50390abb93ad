#pragma once
// The application handle that commands and event producers hold: the host behind the web views,
// the managed states, the async runtime and the application's directories.

#include "ipc/managed_states.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::runtime {
class Runtime;
}

namespace zarvo::ipc {

/// What a host (window, headless, browser) does for the core.
class Host {
public:
    virtual ~Host() = default;
    /// Delivers one event to every web view, in call order per calling thread; false on failure.
    /// `message` is the event's whole text, {"event":"name","payload":value} (see event_message),
    /// so a large payload is written once, by its producer, and never copied into an envelope.
    virtual bool deliver_event(std::string message) = 0;
    /// Maximises the window with this label; false when there is none or it cannot be done.
    virtual bool maximize_window(std::string_view label) = 0;
};

/// The per-user directories of the application.
struct AppPaths {
    std::filesystem::path config_dir;
    std::filesystem::path local_data_dir;
};

class App {
public:
    App(Host& host, runtime::Runtime& runtime, AppPaths paths)
        : host_(host), runtime_(runtime), paths_(std::move(paths)) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Host& host() { return host_; }
    runtime::Runtime& runtime() { return runtime_; }
    ManagedStates& states() { return states_; }
    const AppPaths& paths() const { return paths_; }

    /// Registers work to run when the application quits (stopping kernels, servers, terminals).
    void on_shutdown(std::function<void()> step);
    /// Registers work to run as soon as the application begins to quit, before a host waits for
    /// the answers it still owes: work that would otherwise hold such an answer for its whole
    /// deadline (a kernel still starting) is ended here, and its call answered that way.
    void on_quit_begun(std::function<void()> step);
    /// Runs the steps of on_quit_begun once, in registration order; calls are still served.
    void begin_quit();
    /// Runs the steps of on_quit_begun unless begun already, then the registered shutdown steps
    /// once, in registration order, then closes the application: from then on events are dropped
    /// and calls refused, since what would serve them has stopped.
    void shutdown();
    /// True once shutdown has run its steps.
    bool closed() const { return closed_.load(std::memory_order_acquire); }

private:
    Host& host_;
    runtime::Runtime& runtime_;
    AppPaths paths_;
    // Declared before the states so it outlives them: a state's destructor may still join a thread
    // that asks whether the application has closed before it emits.
    std::atomic<bool> closed_{false};
    ManagedStates states_;
    std::mutex shutdown_lock_;
    std::vector<std::function<void()>> quit_begun_steps_;
    std::vector<std::function<void()>> shutdown_steps_;
};

}  // namespace zarvo::ipc
