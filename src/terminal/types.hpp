#pragma once
// The records the terminal commands answer with and the notices their reader threads send.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace zarvo::terminal {

/// One running terminal session.
struct TerminalInfo {
    std::string session_id;  // fresh v4 UUID; key of every later command and event
    std::string shell;       // the program that was started
    std::string cwd;         // the directory asked for, empty when none was given
};

enum class TerminalErrorKind { NotFound, SpawnFailed, Io };

/// The error record of the terminal commands. `TerminalManager` throws it as the exception value
/// itself, so the command layer catches `const TerminalError&` and writes it unchanged.
struct TerminalError {
    TerminalErrorKind kind;
    std::string details;
};

/// The variant name as it travels under "kind".
const char* to_string(TerminalErrorKind kind) noexcept;

/// A chunk of raw PTY output: `data` is the padded standard base64 of the bytes exactly as read,
/// so a multi-byte character split between two reads survives until the frontend reassembles it.
struct TerminalOutput {
    std::string session_id;
    std::string data;
};

/// The shell process exited (or was killed). The session is gone afterward.
struct TerminalExited {
    std::string session_id;
    std::int32_t exit_code;
};

/// Tagged by "type": "output" or "exited".
using TerminalFrontendEvent = std::variant<TerminalOutput, TerminalExited>;

/// Where the reader threads deliver their notices; stands in for the application's
/// "terminal-event" emission. Called from the reader threads, concurrently across sessions and
/// in order within one session; whatever it throws is dropped.
using TerminalEventSink = std::function<void(TerminalFrontendEvent)>;

}  // namespace zarvo::terminal
