#pragma once
// The body of each session's own thread: output to events, queued input to the shell, and the
// one exit notice at the end.
#include "terminal/event_gate.hpp"
#include "terminal/session.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace zarvo::terminal {

/// Largest chunk of one read, hence of one "output" event.
constexpr std::size_t PTY_READ_BUFFER_SIZE = 8192;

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
/// error), sending each read as one "output" event; then reaps the shell, removes the session if
/// it is still listed, and sends one "exited" event after the last output.
void pty_reader_loop(ReaderContext context) noexcept;

}  // namespace zarvo::terminal
