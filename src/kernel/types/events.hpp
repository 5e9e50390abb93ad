/*
 * Wraps what happens in a kernel session into five event structs, joins them in a variant and puts
 * that variant into KernelEvent, the payload type. Events carry a session_id inside the
 * alternative, not on the wrapper, so a reader has to look at the held event to learn its session.
 * Outputs take one of two forms: with a cell_id when the request belongs to a cell, without one
 * otherwise. Two of the payloads, CellOutput and CommEvent, are tagged unions themselves, so tags
 * nest on the wire.
 */
#pragma once
// What a kernel session tells the frontend through "kernel-event".

#include "kernel/types/comms.hpp"
#include "kernel/types/execution_state.hpp"
#include "kernel/types/jupyter_channel.hpp"
#include "kernel/types/outputs.hpp"
#include "wire/descriptor.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <variant>

namespace zarvo::kernel {

struct StatusChangedEvent {
    std::string session_id;
    // Defaults to idle, which is not the enum's first value: value-initializing a bare
    // ExecutionState gives starting instead. An event whose state was never set therefore reports
    // an idle kernel.
    ExecutionState execution_state = ExecutionState::idle;
    bool operator==(const StatusChangedEvent&) const = default;
};

// Three strings stand in a row here, so a brace initializer must keep the order session, cell,
// parent message; the compiler accepts any mix of them.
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
    // Same type as in CellOutputEvent, so code that handles a CellOutput serves both events. Left
    // unset, it holds an empty StreamOutput on stdout, the variant's first alternative.
    CellOutput output;
    bool operator==(const OutputCaptureEvent&) const = default;
};

struct CommMessageEvent {
    std::string session_id;
    // Left unset, this holds an empty CommOpen, since a variant starts out with its first
    // alternative.
    CommEvent comm;
    bool operator==(const CommMessageEvent&) const = default;
};

struct UnhandledMessageEvent {
    std::string session_id;
    // Empty when no channel is given. JupyterChannel has no "unknown" enumerator, so the optional
    // is what expresses that case.
    std::optional<JupyterChannel> channel;
    std::string msg_type;
    // A plain JSON value, not a JsonMap, so arrays, scalars and null fit as well as objects; it
    // starts out as null.
    boost::json::value content;
    bool operator==(const UnhandledMessageEvent&) const = default;
};

/// What a kernel session tells the frontend ("status_changed", "cell_output", "output_capture",
/// "comm", "unhandled_message" on the wire).
using KernelFrontendEvent =
    std::variant<StatusChangedEvent, CellOutputEvent, OutputCaptureEvent, CommMessageEvent, UnhandledMessageEvent>;

/// The payload of "kernel-event": the union travels in its single field.
struct KernelEvent {
    KernelFrontendEvent event;
    // Equality reaches down through the nested variants: events holding different alternatives are
    // unequal before any member is compared, and CellOutput and CommEvent inside them follow the
    // same rule.
    bool operator==(const KernelEvent&) const = default;
};

}  // namespace zarvo::kernel

namespace zarvo::wire {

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
        return record<E>("OutputCapture", "", field("session_id", &E::session_id),
                         field("parent_msg_id", &E::parent_msg_id), field("output", &E::output));
    }
};

template <>
struct Wire<kernel::CommMessageEvent> {
    static constexpr auto describe() {
        using E = kernel::CommMessageEvent;
        // Two tags meet here: for a CommMsg the outer event is tagged "comm" and the union in its
        // comm field is tagged "msg".
        return record<E>("Comm", "", field("session_id", &E::session_id), field("comm", &E::comm));
    }
};

template <>
struct Wire<kernel::UnhandledMessageEvent> {
    static constexpr auto describe() {
        using E = kernel::UnhandledMessageEvent;
        return record<E>("UnhandledMessage", "", field("session_id", &E::session_id), field("channel", &E::channel),
                         field("msg_type", &E::msg_type), field("content", &E::content));
    }
};

template <>
struct Wire<kernel::KernelFrontendEvent> {
    static constexpr auto describe() {
        using namespace kernel;
        // A new kind of event needs its struct, a Wire specialization, a place in the variant and
        // a tag in this list.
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

}  // namespace zarvo::wire
