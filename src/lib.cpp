#include "lib.hpp"

#include "env_discovery/active_env_watcher.hpp"
#include "fs_search/streaming_search.hpp"
#include "host/browser_host.hpp"
#include "host/headless_host.hpp"
#include "host/plugin_records.hpp"
#include "host/scripted_dialogs.hpp"
#include "host/startup_trace.hpp"
#include "host/window_module.hpp"
#include "kernel/lifecycle/event_sink.hpp"
#include "kernel/lifecycle/supervisor.hpp"
#include "kernels/types.hpp"
#include "languages/language_manager.hpp"
#include "lsp/manager.hpp"
#include "resolved_env.hpp"
#include "runtime/runtime.hpp"
#include "runtime/thread.hpp"
#include "terminal/events.hpp"
#include "terminal/manager.hpp"
#include "updater/updater.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <variant>

namespace zarvo {
namespace {

// How long quitting waits for the kernel sessions to stop; each stop kills its kernel at once.
constexpr std::chrono::seconds kernel_stop_patience{10};
// Each server gets one second to exit before it is killed; the stops run side by side.
constexpr std::chrono::seconds server_stop_patience{3};

/// The updater's settings from the configuration, with a test host's replacements; the program it
/// replaces is the one running. A test host asks no update server unless it is given one.
updater::UpdaterConfig updater_config(const host::UpdaterOverrides& overrides, bool test_host) {
    const host::UpdaterSettings settings = host::app_config().updater();
    updater::UpdaterConfig config;
    if (overrides.endpoint)
        config.endpoints = {*overrides.endpoint};
    else if (!test_host)
        config.endpoints = settings.endpoints;
    config.pubkey = overrides.pubkey.value_or(settings.pubkey);
    config.current_version = std::string(host::app_version);
    std::error_code unreadable;
    config.executable = std::filesystem::read_symlink("/proc/self/exe", unreadable);
    config.http.ca_file = overrides.ca_file;
    return config;
}

}  // namespace

ipc::EventRegistrations event_registrations() {
    ipc::EventRegistrations events;
    events.add<kernel::KernelEvent>();
    events.add<env_discovery::LspEnvironmentChanged>();
    events.add<lsp::LspServerMessage>();
    events.add<lsp::LspServerStopped>();
    events.add<terminal::TerminalEvent>();
    events.add<PathResolved>();
    events.add<host::WindowCloseRequested>();
    return events;
}

host::AppContext build_app_context() {
    host::AppConfig config = host::app_config();
    ipc::AppPaths paths = host::app_paths(config.identifier);
    return {std::move(config), std::move(paths)};
}

void manage_startup_states(ipc::App& app, std::string seed, const host::UpdaterOverrides* test_updates) {
    auto searches = std::make_shared<fs_search::SearchState>();
    app.states().manage(searches);
    // A streamed search still walking would hold the quit until its end and send into a closing host.
    app.on_shutdown([searches] { fs_search::cancel_content_search(*searches); });
    auto supervisor = std::make_shared<kernel::KernelSupervisor>();
    app.states().manage(supervisor);
    auto provisioning = std::make_shared<kernels::KernelManager>();
    app.states().manage(provisioning);
    // conda installing a kernel would hold the install's answer, which a host may wait for before it
    // shuts down, until it ends, and go on changing the environment after the application has gone,
    // its kernel never registered: the quit ends it, with what it started, as soon as it begins.
    app.on_quit_begun([installs = provisioning->installs] { installs->close(); });
    auto watcher = std::make_shared<env_discovery::ActiveEnvironmentWatcherState>();
    app.states().manage(watcher);
    // A watcher thread must not announce into an application that is gone.
    app.on_shutdown([watcher] { watcher->close(); });
    // A kernel still starting would hold its start's answer, which a host may wait for before it
    // shuts down, for the whole ready deadline: the quit ends it as soon as it begins.
    app.on_quit_begun([supervisor] { supervisor->launches()->close(); });
    // Kernels never outlive the application: every session is stopped while the runtime still runs.
    app.on_shutdown([&app, supervisor] { supervisor->shutdown_all(app.runtime().executor(), kernel_stop_patience); });
    // The terminals emit through the application, so theirs is built here with a sink bound to it;
    // quitting hangs their shells up before the application goes.
    auto terminals = std::make_shared<terminal::TerminalManager>(terminal::app_event_sink(app));
    app.states().manage(terminals);
    app.on_shutdown([terminals] { terminals->shutdown_all(); });
    auto servers = std::make_shared<lsp::LspManager>();
    app.states().manage(servers);
    app.on_shutdown([&app, servers] { servers->stop_all(app.runtime().executor(), server_stop_patience); });
    app.states().manage(std::make_shared<ResolvedEnv>(std::move(seed)));
    app.states().manage(std::make_shared<updater::Updater>(
        updater_config(test_updates ? *test_updates : host::UpdaterOverrides{}, test_updates != nullptr)));
}

void setup(ipc::App& app, const ipc::EventRegistrations& events) {
    ipc::mount_event_table(app, events);
    auto languages =
        std::make_shared<languages::LanguageManager>(languages::LanguageManager{app.paths().local_data_dir});
    app.states().manage(languages);
    // An install still running (pip fetching a server) would hold its answer, which a host may wait
    // for before it shuts down, until it ends, and go on writing into the application's data after
    // it: the quit ends it as soon as it begins.
    app.on_quit_begun([installs = languages->installs] { installs->close(); });
    app.host().maximize_window("main");
    std::shared_ptr<runtime::Thread> path_thread;
    try {
        path_thread = std::make_shared<runtime::Thread>(
            runtime::spawn_thread("", 2 * 1024 * 1024, [&app] { resolve_login_shell_path(app); }));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to start the PATH thread: %s\n", e.what());
        std::exit(1);
    }
    // The PATH thread reads and writes the application's states: quitting ends the login shell with
    // everything it started and waits for the thread before anything of the application goes.
    app.on_shutdown([resolved = app.states().find<ResolvedEnv>(), path_thread] {
        if (resolved) resolved->probe_group().close();
        path_thread->join();
    });
}

namespace {

/// The application's end, the same in every host once it has stopped serving: the shutdown steps
/// stop every kernel, server, shell, search and watcher, the runtime then runs what they left
/// queued to its end and its threads are joined, all while the application and its states are
/// still there; from then on an event is dropped and a call refused, and only then may the states go.
void quit_in_order(ipc::App& app, runtime::Runtime& runtime) {
    app.shutdown();
    runtime.shutdown();
    runtime.join();
}

/// What every host needs before its first call: steps 1-3 and 9 of start-up, in order.
struct Prepared {
    std::string seed;
    ipc::CommandSet commands;
    ipc::EventRegistrations events;
    host::AppContext context;
};

/// Prepares start-up; on failure reports it on standard error and gives the exit code.
std::variant<Prepared, int> prepare() {
    std::string seed = build_seed_path();
    ipc::CommandSet commands = command_registry();
    ipc::EventRegistrations events = event_registrations();

    // The context is built on a thread of its own with a large stack.
    std::optional<host::AppContext> context;
    std::exception_ptr context_failure;
    try {
        runtime::spawn_thread("app-context", 8 * 1024 * 1024, [&] {
            try {
                context = build_app_context();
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
    return Prepared{std::move(seed), std::move(commands), std::move(events), std::move(*context)};
}

}  // namespace

int run_headless() {
    auto prepared = prepare();
    if (auto* code = std::get_if<int>(&prepared)) return *code;
    auto& [seed, commands, events, context] = std::get<Prepared>(prepared);

    runtime::Runtime runtime;
    host::HeadlessHost host(0, 1);
    ipc::App app(host, runtime, context.paths);
    manage_startup_states(app, std::move(seed));
    setup(app, events);
    host.serve(commands, app);
    quit_in_order(app, runtime);
    return 0;
}

int run_serve(const std::string& scripted_dialogs, const host::UpdaterOverrides& updates) {
    boost::json::array answers;
    if (!scripted_dialogs.empty()) {
        auto parsed = host::parse_dialog_answers(scripted_dialogs);
        if (!parsed) return 2;
        answers = std::move(*parsed);
    }
    auto prepared = prepare();
    if (auto* code = std::get_if<int>(&prepared)) return *code;
    auto& [seed, commands, events, context] = std::get<Prepared>(prepared);

    runtime::Runtime runtime;
    host::BrowserHost host(context, std::move(answers));
    ipc::App app(host, runtime, context.paths);
    manage_startup_states(app, std::move(seed), &updates);
    host.run(commands, app, [&] { setup(app, events); });
    quit_in_order(app, runtime);
    return 0;
}

int run_window(const std::vector<std::string>& arguments, bool automation, const std::string& scripted_dialogs,
               const std::string& dialog_log, const host::UpdaterOverrides& updates) {
    // The path is read now: once an update has replaced the program, the running one's link names
    // the old, deleted file, and a restart must start the new one.
    std::error_code unreadable;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", unreadable).string();
    host::WindowOptions options{automation, std::nullopt, std::nullopt};
    if (!dialog_log.empty()) {
        if (scripted_dialogs.empty()) {
            std::fprintf(stderr, "zarvo: --dialog-log needs --dialog-answers\n");
            return 2;
        }
        options.dialog_log = dialog_log;
    }
    if (!scripted_dialogs.empty()) {
        if (!automation) {
            std::fprintf(stderr, "zarvo: --dialog-answers needs --serve or --automation\n");
            return 2;
        }
        options.scripted_dialogs = host::parse_dialog_answers(scripted_dialogs);
        if (!options.scripted_dialogs) return 2;
    }
    auto prepared = prepare();
    if (auto* code = std::get_if<int>(&prepared)) return *code;
    auto& [seed, commands, events, context] = std::get<Prepared>(prepared);
    host::startup_mark("prepared");

    const auto module = host::load_window_module();
    if (const auto* problem = std::get_if<std::string>(&module)) {
        std::fprintf(stderr, "zarvo: %s\n", problem->c_str());
        return 1;
    }
    std::unique_ptr<host::Window> host;
    try {
        host.reset(std::get<host::WindowFactory>(module)(context, std::move(options)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarvo: %s (is DISPLAY set?)\n", e.what());
        return 1;
    }
    host::startup_mark("gtk-initialised");
    runtime::Runtime runtime;
    ipc::App app(*host, runtime, context.paths);
    manage_startup_states(app, std::move(seed), automation ? &updates : nullptr);
    host::startup_mark("states-managed");
    host->run(commands, app, [&] { setup(app, events); });
    quit_in_order(app, runtime);
    const bool restart = host->restart_requested();
    const int code = host->exit_code();
    host.reset();
    if (restart) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(unreadable ? "/proc/self/exe" : self.c_str(), argv.data());
        std::fprintf(stderr, "zarvo: restart failed: %s\n", std::strerror(errno));
        return 1;
    }
    return code;
}

}  // namespace zarvo
