#pragma once
// The records a kernel session hands to the frontend: its state, its outputs, its comm traffic, its
// failures. Plain data; the wire descriptions and writers join them from the wire module.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvo::kernel {

/// A MIME bundle or any other JSON object from text to a free-form value; key order is not part
/// of its meaning.
using JsonMap = boost::json::object;

/// The state of a running kernel as the frontend shows it.
enum class ExecutionState { starting, idle, busy, restarting, dead };

/// Which stream a chunk of text came on (a trailing underscore because <cstdio> owns the plain
/// names as macros).
enum class StreamName { stdout_, stderr_ };

/// How an execution ended.
enum class ExecuteStatus { ok, error, abort };

/// The channel a kernel message came on.
enum class JupyterChannel { Shell, Control, iopub, Stdin, Heartbeat };

/// The wire names of the enumerations ("stdout", "iopub", ...).
std::string_view wire_name(ExecutionState state);
std::string_view wire_name(StreamName name);
std::string_view wire_name(ExecuteStatus status);
std::string_view wire_name(JupyterChannel channel);

struct StreamOutput {
    StreamName name = StreamName::stdout_;
    std::string text;
    bool operator==(const StreamOutput&) const = default;
};

struct ExecuteResultOutput {
    std::uint32_t execution_count = 0;
    JsonMap data;
    JsonMap metadata;
    bool operator==(const ExecuteResultOutput&) const = default;
};

struct DisplayDataOutput {
    JsonMap data;
    JsonMap metadata;
    std::optional<std::string> display_id;
    /// True when the kernel sent update_display_data: replace an earlier display, never add one.
    bool update = false;
    bool operator==(const DisplayDataOutput&) const = default;
};

struct ErrorOutput {
    std::string ename;
    std::string evalue;
    std::vector<std::string> traceback;
    bool operator==(const ErrorOutput&) const = default;
};

struct ClearOutput {
    bool wait = false;
    bool operator==(const ClearOutput&) const = default;
};

struct ExecuteInputOutput {
    std::string code;
    std::uint32_t execution_count = 0;
    bool operator==(const ExecuteInputOutput&) const = default;
};

struct ExecuteReplyOutput {
    ExecuteStatus status = ExecuteStatus::ok;
    std::uint32_t execution_count = 0;
    bool operator==(const ExecuteReplyOutput&) const = default;
};

/// One output, or one notice of the execution itself, of a kernel request ("type" on the wire).
using CellOutput = std::variant<StreamOutput, ExecuteResultOutput, DisplayDataOutput, ErrorOutput,
                                ClearOutput, ExecuteInputOutput, ExecuteReplyOutput>;

struct CommOpen {
    std::string comm_id;
    std::string target_name;
    JsonMap data;
    /// Binary frames of the message as standard base64, in frame order.
    std::vector<std::string> buffers;
    bool operator==(const CommOpen&) const = default;
};

struct CommMsg {
    std::string comm_id;
    JsonMap data;
    std::vector<std::string> buffers;
    bool operator==(const CommMsg&) const = default;
};

struct CommClose {
    std::string comm_id;
    JsonMap data;
    bool operator==(const CommClose&) const = default;
};

/// One comm message of a kernel ("open", "msg", "close" on the wire).
using CommEvent = std::variant<CommOpen, CommMsg, CommClose>;

struct StatusChangedEvent {
    std::string session_id;
    ExecutionState execution_state = ExecutionState::idle;
    bool operator==(const StatusChangedEvent&) const = default;
};

struct CellOutputEvent {
    std::string session_id;
    std::string cell_id;
    std::string parent_msg_id;
    CellOutput output;
    bool operator==(const CellOutputEvent&) const = default;
};

/// An output whose parent request belongs to no cell; output areas that capture by parent message
/// id pick it up.
struct OutputCaptureEvent {
    std::string session_id;
    std::string parent_msg_id;
    CellOutput output;
    bool operator==(const OutputCaptureEvent&) const = default;
};

struct CommMessageEvent {
    std::string session_id;
    CommEvent comm;
    bool operator==(const CommMessageEvent&) const = default;
};

struct UnhandledMessageEvent {
    std::string session_id;
    std::optional<JupyterChannel> channel;
    std::string msg_type;
    boost::json::value content;
    bool operator==(const UnhandledMessageEvent&) const = default;
};

/// What a kernel session tells the frontend ("status_changed", "cell_output", "output_capture",
/// "comm", "unhandled_message" on the wire).
using KernelFrontendEvent = std::variant<StatusChangedEvent, CellOutputEvent, OutputCaptureEvent,
                                         CommMessageEvent, UnhandledMessageEvent>;

struct CompleteResult {
    std::vector<std::string> matches;
    std::uint32_t cursor_start = 0;
    std::uint32_t cursor_end = 0;
    bool operator==(const CompleteResult&) const = default;
};

struct InspectResult {
    bool found = false;
    JsonMap data;
    bool operator==(const InspectResult&) const = default;
};

struct KernelInfo {
    std::string session_id;
    std::string name;
    std::string display_name;
    std::string language;
    ExecutionState execution_state = ExecutionState::starting;
    std::string notebook_path;
    std::string working_dir;
    bool operator==(const KernelInfo&) const = default;
};

enum class KernelErrorKind { NotFound, ConnectionFailed, ExecutionFailed, Io, Protocol, KernelSpecNotFound };

std::string_view wire_name(KernelErrorKind kind);

/// The error record of every kernel command: {"kind", "details"}.
struct KernelError {
    KernelErrorKind kind = KernelErrorKind::Io;
    std::string details;
    bool operator==(const KernelError&) const = default;
};

/// Carries a KernelError through code that unwinds on failure; caught at the command boundary.
class KernelFailure : public std::runtime_error {
public:
    KernelFailure(KernelErrorKind kind, std::string details);
    const KernelError& error() const noexcept { return error_; }

private:
    KernelError error_;
};

}  // namespace zarvo::kernel
