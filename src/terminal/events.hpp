#pragma once
// How the terminals' notices leave for the frontend as "terminal-event".
#include "ipc/app.hpp"
#include "terminal/types.hpp"

namespace zarvo::terminal {

/// Emits "terminal-event" with `TerminalEvent{event}`; false when the emission failed.
bool emit_terminal_event(ipc::App& app, TerminalFrontendEvent event);

/// The sink for a `TerminalManager` of `app`: every notice goes out through emit_terminal_event and
/// a failed emission is dropped, so the reader goes on. `app` must outlive the manager's
/// shutdown_all, after which the sink is never called again.
TerminalEventSink app_event_sink(ipc::App& app);

}  // namespace zarvo::terminal
