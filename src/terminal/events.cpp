/*
 * Wraps notices as TerminalEvent for the app; the sink captures the app by reference and ignores
 * the emission's result.
 */
#include "terminal/events.hpp"

#include "ipc/events.hpp"

namespace zarvo::terminal {

bool emit_terminal_event(ipc::App& app, TerminalFrontendEvent event) {
    return ipc::emit_event(app, TerminalEvent{std::move(event)});
}

TerminalEventSink app_event_sink(ipc::App& app) {
    return [&app](TerminalFrontendEvent event) { emit_terminal_event(app, std::move(event)); };
}

}  // namespace zarvo::terminal
