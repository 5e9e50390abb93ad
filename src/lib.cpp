#include "lib.hpp"

#include "host/headless_host.hpp"
#include "kernel/lifecycle/event_sink.hpp"
#include "kernel/lifecycle/supervisor.hpp"
#include "resolved_env.hpp"
#include "runtime/runtime.hpp"
#include "runtime/thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace zarvo {
namespace {

constexpr std::string_view app_identifier = "com.zarvo.desktop";

// How long quitting waits for the kernel sessions to stop; each stop kills its kernel at once.
constexpr std::chrono::seconds kernel_stop_patience{10};

std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    auto home = home_directory();
    if (!home) throw std::runtime_error("no home directory");
    return *home / fallback_below_home;
}

}  // namespace

ipc::EventRegistrations event_registrations() {
    ipc::EventRegistrations events;
    events.add<kernel::KernelEvent>();
    events.add<PathResolved>();
    return events;
}

ipc::AppPaths build_app_context() {
    return ipc::AppPaths{xdg_dir("XDG_CONFIG_HOME", ".config") / app_identifier,
                         xdg_dir("XDG_DATA_HOME", ".local/share") / app_identifier};
}

void manage_startup_states(ipc::App& app, std::string seed) {
    auto supervisor = std::make_shared<kernel::KernelSupervisor>();
    app.states().manage(supervisor);
    // Kernels never outlive the application: every session is stopped while the runtime still runs.
    app.on_shutdown([&app, supervisor] { supervisor->shutdown_all(app.runtime().executor(), kernel_stop_patience); });
    app.states().manage(std::make_shared<ResolvedEnv>(std::move(seed)));
}

void setup(ipc::App& app, const ipc::EventRegistrations& events) {
    ipc::mount_event_table(app, events);
    app.host().maximize_window("main");
    try {
        runtime::spawn_detached_thread("", 2 * 1024 * 1024, [&app] { resolve_login_shell_path(app); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to start the PATH thread: %s\n", e.what());
        std::exit(1);
    }
}

int run_headless() {
    std::string seed = build_seed_path();
    ipc::CommandSet commands = command_registry();
    ipc::EventRegistrations events = event_registrations();

    // The context is built on a thread of its own with a large stack, as the window host does.
    std::optional<ipc::AppPaths> paths;
    std::exception_ptr context_failure;
    try {
        runtime::spawn_thread("app-context", 8 * 1024 * 1024, [&] {
            try {
                paths = build_app_context();
            } catch (...) {
                context_failure = std::current_exception();
            }
        }).join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", e.what());
        return 1;
    }
    if (context_failure) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        return 101;
    }

    runtime::Runtime runtime;
    host::HeadlessHost host(0, 1);
    ipc::App app(host, runtime, *paths);
    manage_startup_states(app, std::move(seed));
    setup(app, events);
    host.serve(commands, app);
    app.shutdown();
    runtime.shutdown();
    runtime.join();
    return 0;
}

}  // namespace zarvo
