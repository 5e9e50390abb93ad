#pragma once
// The records the terminal commands answer with and the notices their reader threads send, with
// their wire descriptions.
#include "wire/descriptor.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace zarvo::ipc {
template <class T>
struct EventName;
}

namespace zarvo::terminal {

/// One running terminal session.
struct TerminalInfo {
    std::string session_id;  // fresh v4 UUID; key of every later command and event
    std::string shell;       // the program that was started
    std::string cwd;         // the directory asked for, empty when none was given
};

enum class TerminalErrorKind { not_found, spawn_failed, io };

/// The error record of the terminal commands. `TerminalManager` throws it as the exception value
/// itself, so the command layer catches `const TerminalError&` and writes it unchanged.
struct TerminalError {
    TerminalErrorKind kind;
    std::string details;
};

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

/// The payload of "terminal-event"; the notice sits under "event" so the page reads
/// payload.event.type rather than a payload nested in a payload.
struct TerminalEvent {
    TerminalFrontendEvent event;
};

/// Where the reader threads deliver their notices. Called from the reader threads, concurrently
/// across sessions and in order within one session; whatever it throws is dropped.
using TerminalEventSink = std::function<void(TerminalFrontendEvent)>;

}  // namespace zarvo::terminal

template <>
struct zarvo::wire::Wire<zarvo::terminal::TerminalInfo> {
    static constexpr auto describe() {
        using zarvo::terminal::TerminalInfo;
        return record<TerminalInfo>("TerminalInfo", "", field("session_id", &TerminalInfo::session_id),
                                    field("shell", &TerminalInfo::shell), field("cwd", &TerminalInfo::cwd));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::terminal::TerminalErrorKind> {
    static constexpr auto describe() {
        using zarvo::terminal::TerminalErrorKind;
        return enumeration<TerminalErrorKind>("", "", value(TerminalErrorKind::not_found, "NotFound"),
                                              value(TerminalErrorKind::spawn_failed, "SpawnFailed"),
                                              value(TerminalErrorKind::io, "Io"));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::terminal::TerminalError> {
    static constexpr auto describe() {
        using zarvo::terminal::TerminalError;
        return adjacently_tagged<TerminalError>("TerminalError", "", "kind", &TerminalError::kind, "details",
                                                &TerminalError::details);
    }
};

template <>
struct zarvo::wire::Wire<zarvo::terminal::TerminalOutput> {
    static constexpr auto describe() {
        using zarvo::terminal::TerminalOutput;
        return record<TerminalOutput>("", "", field("session_id", &TerminalOutput::session_id),
                                      field("data", &TerminalOutput::data));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::terminal::TerminalExited> {
    static constexpr auto describe() {
        using zarvo::terminal::TerminalExited;
        return record<TerminalExited>("", "", field("session_id", &TerminalExited::session_id),
                                      field("exit_code", &TerminalExited::exit_code));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::terminal::TerminalFrontendEvent> {
    static constexpr auto describe() {
        using namespace zarvo::terminal;
        return tagged_union<TerminalFrontendEvent>(
            "TerminalFrontendEvent", "type", "",
            alternative<TerminalOutput>("output",
                                        " A chunk of raw PTY output. `data` is base64-encoded bytes so multi-byte\n"
                                        " UTF-8 sequences split across reads survive \u2014 the frontend decodes to a\n"
                                        " `Uint8Array` and lets the terminal emulator buffer any incomplete sequence."),
            alternative<TerminalExited>("exited",
                                        " The shell process exited (or was killed). The session is gone afterward."));
    }
};

template <>
struct zarvo::wire::Wire<zarvo::terminal::TerminalEvent> {
    static constexpr auto describe() {
        using zarvo::terminal::TerminalEvent;
        return record<TerminalEvent>(
            "TerminalEvent",
            " Single typed event the terminals emit to the frontend, through the typed-event registry.\n"
            " Field is named `event` (not `payload`) to avoid `e.payload.payload` nesting,\n"
            " mirroring `KernelEvent`.",
            field("event", &TerminalEvent::event));
    }
};

template <>
struct zarvo::ipc::EventName<zarvo::terminal::TerminalEvent> {
    static constexpr std::string_view value = "terminal-event";
};
