/*
 * Turns each enumeration into its wire text and builds the exception that carries a KernelError.
 * The texts repeat those in the Wire descriptions of types.hpp, so both places must change
 * together.
 */
#include "kernel/types.hpp"

namespace zarvo::kernel {

std::string_view wire_name(ExecutionState state) {
    switch (state) {
    case ExecutionState::starting: return "starting";
    case ExecutionState::idle: return "idle";
    case ExecutionState::busy: return "busy";
    case ExecutionState::restarting: return "restarting";
    case ExecutionState::dead: return "dead";
    }
    // Reached just by a value outside the enumerators, such as one cast from an integer; the other
    // switches end in a fallback for the same reason.
    return "idle";
}

std::string_view wire_name(StreamName name) {
    return name == StreamName::stderr_ ? "stderr" : "stdout";
}

std::string_view wire_name(ExecuteStatus status) {
    switch (status) {
    case ExecuteStatus::ok: return "ok";
    case ExecuteStatus::error: return "error";
    case ExecuteStatus::abort: return "abort";
    }
    return "error";
}

std::string_view wire_name(JupyterChannel channel) {
    switch (channel) {
    case JupyterChannel::Shell: return "Shell";
    case JupyterChannel::Control: return "Control";
    case JupyterChannel::iopub: return "iopub";
    case JupyterChannel::Stdin: return "Stdin";
    case JupyterChannel::Heartbeat: return "Heartbeat";
    }
    return "iopub";
}

std::string_view wire_name(KernelErrorKind kind) {
    switch (kind) {
    case KernelErrorKind::NotFound: return "NotFound";
    case KernelErrorKind::ConnectionFailed: return "ConnectionFailed";
    case KernelErrorKind::ExecutionFailed: return "ExecutionFailed";
    case KernelErrorKind::Io: return "Io";
    case KernelErrorKind::Protocol: return "Protocol";
    case KernelErrorKind::KernelSpecNotFound: return "KernelSpecNotFound";
    }
    return "Io";
}

// The base is initialised before the member, so `details` is copied into what() first and moved
// into the record after.
KernelFailure::KernelFailure(KernelErrorKind kind, std::string details)
    : std::runtime_error(details), error_{kind, std::move(details)} {}

}  // namespace zarvo::kernel
