#pragma once
// The body of each session's own thread: output to events, queued input to the shell, and the
// one exit notice at the end.
#include "terminal/event_gate.hpp"
#include "terminal/session.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace zarvo::terminal {

/// Largest output of one "output" event. Reads that follow one another without a pause are
/// joined up to this size, so a flood of output travels in a few large events instead of one
/// small event per read, while output that comes after a pause still goes out at once.
constexpr std::size_t pty_output_event_max = 64 * 1024;

/// Everything the thread touches, each held through shared ownership so that a manager shut
/// down or destroyed meanwhile leaves nothing dangling.
struct ReaderContext {
    std::string session_id;
    std::shared_ptr<EventGate> events;
    std::shared_ptr<PtyMaster> master;
    std::shared_ptr<PtyWriter> writer;
    std::shared_ptr<ShellProcess> child;
    std::shared_ptr<SessionTable> sessions;
    std::shared_ptr<ReaderFinished> finished;
};

/// Reads until end of file (EIO from the controller once the shell's side is closed, or any read
/// error), sending what it read as an "output" event each time the terminal has nothing more for
/// the moment (or pty_output_event_max bytes are held); then reaps the shell, removes the session if
/// it is still listed, and sends one "exited" event after the last output.
void pty_reader_loop(ReaderContext context) noexcept;

}  // namespace zarvo::terminal
