#pragma once
// Start-up: everything that must exist before a host serves its first call, in order.

#include "host/app_config.hpp"
#include "ipc/app.hpp"
#include "ipc/command.hpp"
#include "ipc/events.hpp"

#include <string>
#include <vector>

namespace zarvo {

/// The command descriptions bound to their bodies, in registry order.
ipc::CommandSet command_registry();

/// The typed events, registered in their fixed order (kept sorted by name).
ipc::EventRegistrations event_registrations();

/// The compiled application context: the configuration and the per-user directories it names.
host::AppContext build_app_context();

/// Hands the managed states of start-up to the application, in order; `ResolvedEnv` from `seed`.
/// A test host passes its update server (or none); a normal start passes null and uses the built-in one.
void manage_startup_states(ipc::App& app, std::string seed, const host::UpdaterOverrides* test_updates = nullptr);

/// The setup hook: mounts the event table, maximises "main" and starts the PATH thread. Runs
/// once, before the host serves anything.
void setup(ipc::App& app, const ipc::EventRegistrations& events);

/// Runs the headless host on standard input and output until end of input; returns the exit code.
int run_headless();

/// Runs the browser test host until standard input ends; `scripted_dialogs` is a JSON array of
/// the dialogs' answers, in order (empty: none), and `updates` names a test update server.
int run_serve(const std::string& scripted_dialogs, const host::UpdaterOverrides& updates = {});

/// Runs the window host until the window closes; returns the exit code. `arguments` (the
/// program's own) start it again when the page asks for a restart. With `automation`,
/// `scripted_dialogs` (a JSON array, empty: none) answers the dialogs instead of showing them, and
/// `dialog_log` (a file, with scripted dialogs only) records each file chooser the page asked for.
int run_window(const std::vector<std::string>& arguments, bool automation, const std::string& scripted_dialogs,
               const std::string& dialog_log = {}, const host::UpdaterOverrides& updates = {});

/// The generated TypeScript bindings module for the frontend.
std::string generate_bindings();

}  // namespace zarvo
