/*
 * Defines the plain values that a kernel session produces and, for each of them, the mapping to
 * field names and tags on the wire. Outputs and comm messages are variants nested in session
 * events, and KernelEvent wraps the event that is sent. Requests answer with CompleteResult,
 * InspectResult or KernelInfo, and failures travel as a KernelError, thrown bare or inside
 * KernelFailure. A new field or enumerator has to be added both to the type and to its Wire
 * specialization.
 */
#pragma once
// The records a kernel session hands to the frontend: its state, its outputs, its comm traffic, its
// failures. Plain data, with their wire descriptions at the end of this file.

#include "wire/descriptor.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvo::kernel {

/// A MIME bundle or any other JSON object from text to a free-form value; key order is not part
/// of its meaning.
using JsonMap = std::map<std::string, boost::json::value>;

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

// A chunk of printed text. One print may arrive in several chunks, so a chunk need not end at a
// line break.
struct StreamOutput {
    StreamName name = StreamName::stdout_;
    std::string text;
    // The variants below compare with == only if each of their alternatives does, which is why
    // these records default the operator.
    bool operator==(const StreamOutput&) const = default;
};

// The value of the executed code, as opposed to what it printed; `data` is keyed by MIME type,
// with one entry for each representation of the same value.
struct ExecuteResultOutput {
    std::uint32_t execution_count = 0;
    JsonMap data;
    JsonMap metadata;
    // Compares member by member. JSON objects inside the maps are equal whatever the order of
    // their keys, while arrays must match in order.
    bool operator==(const ExecuteResultOutput&) const = default;
};

// Something shown while code runs. Unlike ExecuteResultOutput it has no execution count, but it
// may carry an id under which it can be replaced later.
struct DisplayDataOutput {
    JsonMap data;
    JsonMap metadata;
    std::optional<std::string> display_id;
    /// True when the kernel sent update_display_data: replace an earlier display, never add one.
    bool update = false;
    bool operator==(const DisplayDataOutput&) const = default;
};

// An exception raised by the executed code: its class name, its message and the traceback as
// separate strings. A failure of the session itself is a KernelError instead.
struct ErrorOutput {
    std::string ename;
    std::string evalue;
    std::vector<std::string> traceback;
    bool operator==(const ErrorOutput&) const = default;
};

struct ClearOutput {
    // When true, the old outputs stay until the next output arrives, which avoids flicker in a
    // loop that redraws; when false they go at once.
    bool wait = false;
    bool operator==(const ClearOutput&) const = default;
};

// The kernel's echo of the code it is about to run, with the count it assigned.
struct ExecuteInputOutput {
    std::string code;
    std::uint32_t execution_count = 0;
    bool operator==(const ExecuteInputOutput&) const = default;
};

// The end of an execution as the kernel's reply reports it. It tells the outcome only; the printed
// text and values come as the other alternatives.
struct ExecuteReplyOutput {
    ExecuteStatus status = ExecuteStatus::ok;
    std::uint32_t execution_count = 0;
    bool operator==(const ExecuteReplyOutput&) const = default;
};

/// One output, or one notice of the execution itself, of a kernel request ("type" on the wire).
using CellOutput = std::variant<StreamOutput, ExecuteResultOutput, DisplayDataOutput, ErrorOutput,
                                ClearOutput, ExecuteInputOutput, ExecuteReplyOutput>;

// Opens a comm: `comm_id` is the key by which later CommMsg and CommClose records refer to it, and
// `target_name` tells the receiving side which handler should take it.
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
    // Encoded and ordered as in CommOpen.
    std::vector<std::string> buffers;
    bool operator==(const CommMsg&) const = default;
};

// Ends the comm with this id. It has no field for binary frames, unlike the other two comm
// records.
struct CommClose {
    std::string comm_id;
    JsonMap data;
    bool operator==(const CommClose&) const = default;
};

/// One comm message of a kernel ("open", "msg", "close" on the wire).
using CommEvent = std::variant<CommOpen, CommMsg, CommClose>;

struct StatusChangedEvent {
    std::string session_id;
    // The default here is idle, while KernelInfo starts out as starting, so set the state
    // explicitly when building either one.
    ExecutionState execution_state = ExecutionState::idle;
    bool operator==(const StatusChangedEvent&) const = default;
};

// An output traced back to its cell. With a route from message "m1" to cell "c7", as run_execute
// enters before it sends, an output whose parent is "m1" carries both "c7" and "m1".
struct CellOutputEvent {
    std::string session_id;
    std::string cell_id;
    std::string parent_msg_id;
    // A default-constructed variant holds its first alternative, here an empty StreamOutput on
    // stdout, so a forgotten assignment looks like a real output.
    CellOutput output;
    bool operator==(const CellOutputEvent&) const = default;
};

/// An output whose parent request belongs to no cell; output areas that capture by parent message
/// id pick it up.
struct OutputCaptureEvent {
    // The session id stays with the message id because there is no cell id here to place the
    // output by.
    std::string session_id;
    std::string parent_msg_id;
    CellOutput output;
    bool operator==(const OutputCaptureEvent&) const = default;
};

// Comm traffic names no cell or parent message; the receiver finds the target by the comm id
// inside `comm`.
struct CommMessageEvent {
    std::string session_id;
    CommEvent comm;
    bool operator==(const CommMessageEvent&) const = default;
};

// Passes on a message that has no record of its own, with its type and content left as they came.
struct UnhandledMessageEvent {
    std::string session_id;
    // Empty when the event names no channel.
    std::optional<JupyterChannel> channel;
    std::string msg_type;
    // A free JSON value and not a JsonMap, so content that is not an object fits too.
    boost::json::value content;
    bool operator==(const UnhandledMessageEvent&) const = default;
};

/// What a kernel session tells the frontend ("status_changed", "cell_output", "output_capture",
/// "comm", "unhandled_message" on the wire).
using KernelFrontendEvent = std::variant<StatusChangedEvent, CellOutputEvent, OutputCaptureEvent,
                                         CommMessageEvent, UnhandledMessageEvent>;

// Each match replaces the code from `cursor_start` up to `cursor_end`. For "x = pri" with the
// cursor at 7, a range of 4 to 7 and the match "print" give "x = print".
struct CompleteResult {
    std::vector<std::string> matches;
    std::uint32_t cursor_start = 0;
    std::uint32_t cursor_end = 0;
    bool operator==(const CompleteResult&) const = default;
};

struct InspectResult {
    // False is a normal answer, meaning that the kernel knows nothing about the code at the
    // cursor; it is not an error.
    bool found = false;
    JsonMap data;
    bool operator==(const InspectResult&) const = default;
};

// KernelRuntime::snapshot_info fills this by position. Six of the seven members are strings, so
// swapping two of them here would still compile there and put the texts under the wrong names.
struct KernelInfo {
    std::string session_id;
    std::string name;
    std::string display_name;
    std::string language;
    // A copy of the state at the moment of the snapshot; later changes reach the frontend as
    // StatusChangedEvent.
    ExecutionState execution_state = ExecutionState::starting;
    std::string notebook_path;
    std::string working_dir;
    bool operator==(const KernelInfo&) const = default;
};

// NotFound also covers a request whose actor has ended or dropped it. ExecutionFailed covers a
// failed send or wait, and Protocol a reply of an unexpected type. A new kind needs a case in
// wire_name and a value in the Wire description below.
enum class KernelErrorKind { NotFound, ConnectionFailed, ExecutionFailed, Io, Protocol, KernelSpecNotFound };

std::string_view wire_name(KernelErrorKind kind);

/// The error record of every kernel command: {"kind", "details"}.
struct KernelError {
    // Callers build this with braces by position, kind first and then details, so the order of the
    // two members matters.
    KernelErrorKind kind = KernelErrorKind::Io;
    std::string details;
    bool operator==(const KernelError&) const = default;
};

/// Carries a KernelError through code that unwinds on failure; caught at the command boundary.
class KernelFailure : public std::runtime_error {
public:
    // Deriving from std::runtime_error lets a `catch (const std::exception&)` see this type. A
    // bare KernelError has no such base and passes through that handler.
    KernelFailure(KernelErrorKind kind, std::string details);
    // what() gives the details alone, so a handler that needs the kind reads it here. The
    // reference lives only as long as the exception object.
    const KernelError& error() const noexcept { return error_; }

private:
    KernelError error_;
};

/// The payload of "kernel-event": the union travels in its single field.
struct KernelEvent {
    // Adds one level: a printed chunk travels as an "event" of type "cell_output", whose "output"
    // has the type "stream".
    KernelFrontendEvent event;
    bool operator==(const KernelEvent&) const = default;
};

}  // namespace zarvo::kernel

namespace zarvo::wire {

// These specializations run from the simple types to the unions that hold them. One must be
// declared before anything instantiates Wire for its type, so keep a new one above its first use.
template <>
struct Wire<kernel::ExecutionState> {
    // The return type is deduced, so the body has to be visible wherever the description is used.
    static constexpr auto describe() {
        using S = kernel::ExecutionState;
        // The texts must equal what wire_name returns for the same state; nothing here ties the
        // two lists together.
        return enumeration<S>("ExecutionState", "", value(S::starting, "starting"), value(S::idle, "idle"),
                              value(S::busy, "busy"), value(S::restarting, "restarting"), value(S::dead, "dead"));
    }
};

template <>
struct Wire<kernel::StreamName> {
    static constexpr auto describe() {
        using S = kernel::StreamName;
        // The trailing underscore stays in C++: stdout_ travels as "stdout".
        return enumeration<S>("StreamName", "", value(S::stdout_, "stdout"), value(S::stderr_, "stderr"));
    }
};

template <>
struct Wire<kernel::ExecuteStatus> {
    static constexpr auto describe() {
        using S = kernel::ExecuteStatus;
        return enumeration<S>("ExecuteStatus", "", value(S::ok, "ok"), value(S::error, "error"),
                              value(S::abort, "abort"));
    }
};

// Used for the optional channel of UnhandledMessageEvent.
template <>
struct Wire<kernel::JupyterChannel> {
    static constexpr auto describe() {
        using C = kernel::JupyterChannel;
        return enumeration<C>("JupyterChannel", "", value(C::Shell, "Shell"), value(C::Control, "Control"),
                              value(C::iopub, "iopub"), value(C::Stdin, "Stdin"), value(C::Heartbeat, "Heartbeat"));
    }
};

template <>
struct Wire<kernel::StreamOutput> {
    static constexpr auto describe() {
        using O = kernel::StreamOutput;
        // The wire name is given apart from the C++ name: StreamOutput is described as "Stream".
        // Likewise, renaming a member leaves its field text unchanged, so receivers notice
        // nothing.
        return record<O>("Stream", "", field("name", &O::name), field("text", &O::text));
    }
};

template <>
struct Wire<kernel::ExecuteResultOutput> {
    static constexpr auto describe() {
        using O = kernel::ExecuteResultOutput;
        return record<O>("ExecuteResult", "", field("execution_count", &O::execution_count), field("data", &O::data),
                         field("metadata", &O::metadata));
    }
};

template <>
struct Wire<kernel::DisplayDataOutput> {
    static constexpr auto describe() {
        using O = kernel::DisplayDataOutput;
        // The texts after the member pointers belong to the description itself, not to the source
        // comments, so editing one changes a string in the program.
        return record<O>("DisplayData", "", field("data", &O::data), field("metadata", &O::metadata),
                         field("display_id", &O::display_id,
                               " `transient.display_id`, if present. Lets the frontend replace a prior\n"
                               " display with the same id in place (e.g. `update_display_data`)."),
                         field("update", &O::update,
                               " True when sourced from `update_display_data` (replace-only: if no\n"
                               " output carries `display_id`, Jupyter drops the message)."));
    }
};

template <>
struct Wire<kernel::ErrorOutput> {
    static constexpr auto describe() {
        using O = kernel::ErrorOutput;
        return record<O>("Error", "", field("ename", &O::ename), field("evalue", &O::evalue),
                         field("traceback", &O::traceback));
    }
};

template <>
struct Wire<kernel::ClearOutput> {
    static constexpr auto describe() {
        using O = kernel::ClearOutput;
        return record<O>("ClearOutput", "", field("wait", &O::wait));
    }
};

template <>
struct Wire<kernel::ExecuteInputOutput> {
    static constexpr auto describe() {
        using O = kernel::ExecuteInputOutput;
        return record<O>("ExecuteInput", "", field("code", &O::code), field("execution_count", &O::execution_count));
    }
};

template <>
struct Wire<kernel::ExecuteReplyOutput> {
    static constexpr auto describe() {
        using O = kernel::ExecuteReplyOutput;
        // `status` is described through Wire<ExecuteStatus> above, so its values are the texts
        // "ok", "error" and "abort".
        return record<O>("ExecuteReply", "", field("status", &O::status),
                         field("execution_count", &O::execution_count));
    }
};

template <>
struct Wire<kernel::CellOutput> {
    static constexpr auto describe() {
        using namespace kernel;
        // The text of each alternative is the value of "type" by which a reader picks the record:
        // a StreamOutput is marked "stream". Each type in the variant needs its entry here.
        return tagged_union<CellOutput>(
            "CellOutput", "type", "", alternative<StreamOutput>("stream"),
            alternative<ExecuteResultOutput>("execute_result"), alternative<DisplayDataOutput>("display_data"),
            alternative<ErrorOutput>("error"), alternative<ClearOutput>("clear_output"),
            alternative<ExecuteInputOutput>("execute_input"), alternative<ExecuteReplyOutput>("execute_reply"));
    }
};

template <>
struct Wire<kernel::CommOpen> {
    static constexpr auto describe() {
        using C = kernel::CommOpen;
        // `buffers[0]` belongs at the first path in `data.buffer_paths`, so dropping or reordering
        // an entry would put the bytes in the wrong place.
        return record<C>("Open", "", field("comm_id", &C::comm_id), field("target_name", &C::target_name),
                         field("data", &C::data),
                         field("buffers", &C::buffers,
                               " Binary buffers that rode alongside the message as separate ZMQ frames\n"
                               " (base64-encoded). Positionally aligned with `data.buffer_paths`; the\n"
                               " frontend places `buffers[i]` at `buffer_paths[i]` in the widget state."));
    }
};

template <>
struct Wire<kernel::CommMsg> {
    static constexpr auto describe() {
        using C = kernel::CommMsg;
        return record<C>("Msg", "", field("comm_id", &C::comm_id), field("data", &C::data),
                         field("buffers", &C::buffers, " See `Open::buffers`."));
    }
};

template <>
struct Wire<kernel::CommClose> {
    static constexpr auto describe() {
        using C = kernel::CommClose;
        return record<C>("Close", "", field("comm_id", &C::comm_id), field("data", &C::data));
    }
};

template <>
struct Wire<kernel::CommEvent> {
    static constexpr auto describe() {
        using namespace kernel;
        // The tags are shorter than the Jupyter message types: "open" stands for comm_open, "msg"
        // for comm_msg and "close" for comm_close.
        return tagged_union<CommEvent>("CommEvent", "type", "", alternative<CommOpen>("open"),
                                       alternative<CommMsg>("msg"), alternative<CommClose>("close"));
    }
};

template <>
struct Wire<kernel::StatusChangedEvent> {
    static constexpr auto describe() {
        using E = kernel::StatusChangedEvent;
        return record<E>("StatusChanged", "", field("session_id", &E::session_id),
                         field("execution_state", &E::execution_state));
    }
};

template <>
struct Wire<kernel::CellOutputEvent> {
    static constexpr auto describe() {
        using E = kernel::CellOutputEvent;
        return record<E>("CellOutput", "", field("session_id", &E::session_id), field("cell_id", &E::cell_id),
                         field("parent_msg_id", &E::parent_msg_id,
                               " The originating request's msg_id. Lets the frontend divert outputs to\n"
                               " an Output widget that is capturing this msg_id (the in-cell `with\n"
                               " out:` case, where cell_id is also set)."),
                         field("output", &E::output));
    }
};

template <>
struct Wire<kernel::OutputCaptureEvent> {
    static constexpr auto describe() {
        using E = kernel::OutputCaptureEvent;
        // Has the fields of the cell event except `cell_id`, so a reader needs the tag to tell the
        // two apart.
        return record<E>("OutputCapture", "", field("session_id", &E::session_id),
                         field("parent_msg_id", &E::parent_msg_id), field("output", &E::output));
    }
};

template <>
struct Wire<kernel::CommMessageEvent> {
    static constexpr auto describe() {
        using E = kernel::CommMessageEvent;
        // Two tags are nested here: the event's own type is "comm", and the "type" inside `comm`
        // is "open", "msg" or "close".
        return record<E>("Comm", "", field("session_id", &E::session_id), field("comm", &E::comm));
    }
};

template <>
struct Wire<kernel::UnhandledMessageEvent> {
    static constexpr auto describe() {
        using E = kernel::UnhandledMessageEvent;
        // `msg_type` keeps the kernel's own message type, separate from the "type" tag that marks
        // the event as "unhandled_message".
        return record<E>("UnhandledMessage", "", field("session_id", &E::session_id), field("channel", &E::channel),
                         field("msg_type", &E::msg_type), field("content", &E::content));
    }
};

template <>
struct Wire<kernel::KernelFrontendEvent> {
    static constexpr auto describe() {
        using namespace kernel;
        // The outermost tag, read first: it decides which record follows, and the output or comm
        // inside that record may carry a tag of its own.
        return tagged_union<KernelFrontendEvent>(
            "KernelFrontendEvent", "type", "", alternative<StatusChangedEvent>("status_changed"),
            alternative<CellOutputEvent>("cell_output"),
            alternative<OutputCaptureEvent>(
                "output_capture",
                " An output whose parent request is not an executing cell (its `parent_msg_id`\n"
                " maps to no cell). It serves the Output widget's capture by `msg_id` in the\n"
                " kernel-side widget library: the frontend hands it to whichever Output widget\n"
                " registered this `parent_msg_id`."),
            alternative<CommMessageEvent>("comm"), alternative<UnhandledMessageEvent>("unhandled_message"));
    }
};

template <>
struct Wire<kernel::KernelEvent> {
    static constexpr auto describe() {
        using E = kernel::KernelEvent;
        return record<E>("KernelEvent",
                         " The one typed event through which every kernel session talks to the frontend.\n"
                         " Field is named `event` (not `payload`) to avoid `e.payload.payload` nesting.",
                         field("event", &E::event));
    }
};

template <>
struct Wire<kernel::CompleteResult> {
    static constexpr auto describe() {
        using R = kernel::CompleteResult;
        // Both cursor fields are needed to apply a match, since the replaced range can begin
        // before the cursor.
        return record<R>("CompleteResult", "", field("matches", &R::matches), field("cursor_start", &R::cursor_start),
                         field("cursor_end", &R::cursor_end));
    }
};

template <>
struct Wire<kernel::InspectResult> {
    static constexpr auto describe() {
        using R = kernel::InspectResult;
        return record<R>("InspectResult",
                         " Result of an `inspect_request` (Shift+Tab introspection). `data` is a MIME\n"
                         " bundle (typically `text/plain` with ANSI, sometimes `text/html`), matching\n"
                         " the shape of `display_data` output so the frontend can reuse renderers.",
                         field("found", &R::found), field("data", &R::data));
    }
};

template <>
struct Wire<kernel::KernelInfo> {
    static constexpr auto describe() {
        using I = kernel::KernelInfo;
        // The `name` field carries the session's kernel_name, while `display_name` is the text
        // meant for people. The escaped bytes in the last text are a UTF-8 dash; a hex digit
        // placed right after them would be read as part of the escape.
        return record<I>(
            "KernelInfo", "", field("session_id", &I::session_id), field("name", &I::name),
            field("display_name", &I::display_name), field("language", &I::language),
            field("execution_state", &I::execution_state),
            field("notebook_path", &I::notebook_path,
                  " Absolute path of the notebook that owns this kernel (one kernel per notebook)."),
            field("working_dir", &I::working_dir,
                  " Process working directory \xE2\x80\x94 `dirname(notebook_path)`. Relative paths in\n"
                  " cells (e.g. `../data.csv`) resolve against this. Empty when undeterminable."));
    }
};

template <>
struct Wire<kernel::KernelErrorKind> {
    static constexpr auto describe() {
        using K = kernel::KernelErrorKind;
        // The same texts as wire_name(KernelErrorKind) returns, so change both together.
        return enumeration<K>("KernelErrorKind", "", value(K::NotFound, "NotFound"),
                              value(K::ConnectionFailed, "ConnectionFailed"),
                              value(K::ExecutionFailed, "ExecutionFailed"), value(K::Io, "Io"),
                              value(K::Protocol, "Protocol"), value(K::KernelSpecNotFound, "KernelSpecNotFound"));
    }
};

template <>
struct Wire<kernel::KernelError> {
    static constexpr auto describe() {
        using E = kernel::KernelError;
        // Kind and details travel side by side: a missing session "s1" becomes kind "NotFound"
        // with details "s1". The details are always a string, whatever the kind.
        return adjacently_tagged<E>("KernelError", "", "kind", &E::kind, "details", &E::details);
    }
};

}  // namespace zarvo::wire
