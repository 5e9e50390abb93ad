/*
 * Describes what a kernel request produces as seven value structs joined in CellOutput, four of
 * them for content or errors to show and three for control or progress: clearing, the echoed input
 * and the reply. The held type picks the "type" tag, and the structs themselves stay free of a
 * kind member. The Wire specializations below map members and enumerators to their wire names,
 * which differ from the C++ names where an underscore had to be added. Since the events embed
 * CellOutput, a change to a struct here changes their payload too.
 */
#pragma once
// The outputs of a kernel request, and the notices of its execution, as the frontend receives them.

#include "kernel/types/json_map.hpp"
#include "wire/descriptor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvo::kernel {

/// Which stream a chunk of text came on (a trailing underscore because <cstdio> owns the plain
/// names as macros).
enum class StreamName { stdout_, stderr_ };

/// How an execution ended.
enum class ExecuteStatus { ok, error, abort };

// One chunk of text, not the whole stream: nothing here says whether more follows or where the
// chunk belongs among others.
struct StreamOutput {
    StreamName name = StreamName::stdout_;
    std::string text;
    bool operator==(const StreamOutput&) const = default;
};

struct ExecuteResultOutput {
    // Unsigned and 32 bits wide; a non-constant signed or wider count needs an explicit
    // conversion, because brace initialization rejects the narrowing. 0 is what an unset count
    // looks like.
    std::uint32_t execution_count = 0;
    JsonMap data;
    JsonMap metadata;
    bool operator==(const ExecuteResultOutput&) const = default;
};

// Serves both a new display and an update of an earlier one; the update flag tells them apart, not
// a separate alternative.
struct DisplayDataOutput {
    JsonMap data;
    JsonMap metadata;
    // Unset means the kernel gave no id, which is different from an id that is an empty string. An
    // update relies on it to find the display to replace.
    std::optional<std::string> display_id;
    /// True when the kernel sent update_display_data: replace an earlier display, never add one.
    bool update = false;
    bool operator==(const DisplayDataOutput&) const = default;
};

// ename, evalue and the traceback stay separate, so a reader can show the short form without
// parsing the traceback's strings.
struct ErrorOutput {
    std::string ename;
    std::string evalue;
    std::vector<std::string> traceback;
    bool operator==(const ErrorOutput&) const = default;
};

// With wait false the output is cleared at once; with true, clearing is held back until the next
// output arrives, which avoids flicker when output is redrawn repeatedly.
struct ClearOutput {
    bool wait = false;
    bool operator==(const ClearOutput&) const = default;
};

// The code being run, together with its count. It is a notice about the execution and holds no
// result.
struct ExecuteInputOutput {
    std::string code;
    std::uint32_t execution_count = 0;
    bool operator==(const ExecuteInputOutput&) const = default;
};

// Tells how the execution ended, but not why: the error's name and traceback travel in
// ErrorOutput. An untouched value reads as ok with count 0, so the status has to be set for
// failures.
struct ExecuteReplyOutput {
    ExecuteStatus status = ExecuteStatus::ok;
    std::uint32_t execution_count = 0;
    bool operator==(const ExecuteReplyOutput&) const = default;
};

/// One output, or one notice of the execution itself, of a kernel request ("type" on the wire).
using CellOutput = std::variant<StreamOutput, ExecuteResultOutput, DisplayDataOutput, ErrorOutput, ClearOutput,
                                ExecuteInputOutput, ExecuteReplyOutput>;

}  // namespace zarvo::kernel

namespace zarvo::wire {

template <>
struct Wire<kernel::StreamName> {
    static constexpr auto describe() {
        using S = kernel::StreamName;
        // The underscore exists in C++ alone: stdout_ goes out as "stdout".
        return enumeration<S>("StreamName", "", value(S::stdout_, "stdout"), value(S::stderr_, "stderr"));
    }
};

template <>
struct Wire<kernel::ExecuteStatus> {
    static constexpr auto describe() {
        using S = kernel::ExecuteStatus;
        // These strings are also what wire_name returns for a status, so changing one alters
        // messages and logs along with the wire.
        return enumeration<S>("ExecuteStatus", "", value(S::ok, "ok"), value(S::error, "error"),
                              value(S::abort, "abort"));
    }
};

template <>
struct Wire<kernel::StreamOutput> {
    static constexpr auto describe() {
        using O = kernel::StreamOutput;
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
        // Both display_id and update are described, so a reader can tell a replacement from a
        // first display that merely has an id.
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
        return record<O>("ExecuteReply", "", field("status", &O::status),
                         field("execution_count", &O::execution_count));
    }
};

template <>
struct Wire<kernel::CellOutput> {
    static constexpr auto describe() {
        using namespace kernel;
        // Tags are separate from the record names: ExecuteResultOutput is the record
        // "ExecuteResult" but carries the tag "execute_result". An alternative added to the
        // variant needs its entry here as well.
        return tagged_union<CellOutput>(
            "CellOutput", "type", "", alternative<StreamOutput>("stream"),
            alternative<ExecuteResultOutput>("execute_result"), alternative<DisplayDataOutput>("display_data"),
            alternative<ErrorOutput>("error"), alternative<ClearOutput>("clear_output"),
            alternative<ExecuteInputOutput>("execute_input"), alternative<ExecuteReplyOutput>("execute_reply"));
    }
};

}  // namespace zarvo::wire

namespace zarvo::kernel {

/// The wire names ("stdout", "abort", ...), for messages and logs.
inline std::string_view wire_name(StreamName value) { return wire::enum_wire_name(value); }
// Chosen by argument type among the wire_name overloads, so callers use one name for whichever
// enum they hold.
inline std::string_view wire_name(ExecuteStatus value) { return wire::enum_wire_name(value); }

}  // namespace zarvo::kernel
