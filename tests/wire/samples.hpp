/*
 * Supplies plain structs, enums and a variant together with the descriptions from which JSON and
 * TypeScript are made. Each type is defined in the samples namespace, and a Wire specialization
 * further down gives it a constexpr describe() that pairs wire names with member pointers or enum
 * values. The names in the descriptions, not the C++ ones, reach the output, and fields are
 * written in the order they are described. A change to a name, an order or a doc text can
 * therefore alter both the golden TypeScript and the JSON expected by the writer tests.
 */
#pragma once
// Sample wire types covering every kind of field, described the way the rest of the core does.
#include "wire/descriptor.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace samples {

using zarvo::wire::JsonValue;
using zarvo::wire::OrderedMap;

enum class InterruptMode { signal, message };
// The two values are described with different capitals, "Shell" and "iopub", which shows that the
// spelling comes from the description and is not derived from the enumerator.
enum class Channel { shell, iopub };
// Described under a name already taken, which the emitter must refuse.
enum class ClashingMode { only };

struct CommandOverride {
    std::string command;
    std::vector<std::string> args;
};

// The std::map sorts its keys, so languages are written in key order whatever order they were
// added in: "r" then "julia" comes out as julia, r.
struct Settings {
    std::map<std::string, CommandOverride> languages;
};

// Both optionals are described as ordinary fields, so an empty one is still written, as null, and
// is not left out.
struct AcquireRequest {
    std::string language;
    std::optional<std::string> root_uri;
    std::optional<CommandOverride> command_override;
};

// One member per integer width and sign, plus a double. Tests fill it by position, so a new or
// moved member shifts the values they give.
struct Widths {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
};

// Brings together the ways a value can be absent or defaulted. The metadata map keeps insertion
// order, unlike the std::map in Settings.
struct Environment {
    InterruptMode mode = InterruptMode::signal;
    std::string prefix;
    std::optional<std::string> version;
    OrderedMap<std::string> metadata;
    std::optional<std::string> language;
    bool active = false;
};

struct StreamOutput {
    std::string name;
    std::string text;
};

struct ClearOutput {
    bool wait = false;
};

// The data member holds free-form JSON with no described shape, next to a nullable string that is
// written as null when empty.
struct DisplayData {
    JsonValue data;
    std::optional<std::string> display_id;
};

using CellOutput = std::variant<StreamOutput, ClearOutput, DisplayData>;

// Holds the union as a member, so its tag sits one level down:
// {"event":{"type":"clear_output","wait":true}}.
struct OutputEvent {
    CellOutput event;
};

enum class ErrorKind { not_found, io };

struct TerminalError {
    ErrorKind kind = ErrorKind::not_found;
    std::string details;
};

// Puts nullability in two positions, around an enum and around the elements of a list. The doubles
// also have null as their written form when they are not finite.
struct Unhandled {
    std::optional<Channel> channel;
    JsonValue content;
    std::vector<std::optional<double>> samples;
};

}  // namespace samples

// Only the first value carries a doc text, so the emitter meets values both with and without one.
template <>
struct zarvo::wire::Wire<samples::InterruptMode> {
    static constexpr auto describe() {
        using samples::InterruptMode;
        return enumeration<InterruptMode>("InterruptMode", " How a kernel is interrupted.",
                                          value(InterruptMode::signal, "signal", " A signal to its process."),
                                          value(InterruptMode::message, "message"));
    }
};

// The described name differs from the C++ name, so declarations refer to JupyterChannel and never
// to Channel.
template <>
struct zarvo::wire::Wire<samples::Channel> {
    static constexpr auto describe() {
        using samples::Channel;
        return enumeration<Channel>("JupyterChannel", "", value(Channel::shell, "Shell"),
                                    value(Channel::iopub, "iopub"));
    }
};

template <>
struct zarvo::wire::Wire<samples::CommandOverride> {
    static constexpr auto describe() {
        using samples::CommandOverride;
        // An empty args list is still written as []. Being defaulted affects what a sender may
        // leave out, not what the writer puts down.
        return record<CommandOverride>("LspCommandOverride", " A server command chosen by the user.",
                                       field("command", &CommandOverride::command, " The program."),
                                       defaulted("args", &CommandOverride::args));
    }
};

template <>
struct zarvo::wire::Wire<samples::Settings> {
    static constexpr auto describe() {
        return record<samples::Settings>("LspSettings", "", defaulted("languages", &samples::Settings::languages));
    }
};

template <>
struct zarvo::wire::Wire<samples::AcquireRequest> {
    static constexpr auto describe() {
        using samples::AcquireRequest;
        return record<AcquireRequest>("LspAcquireRequest", "", field("language", &AcquireRequest::language),
                                      field("root_uri", &AcquireRequest::root_uri),
                                      field("command_override", &AcquireRequest::command_override));
    }
};

template <>
struct zarvo::wire::Wire<samples::Widths> {
    static constexpr auto describe() {
        using samples::Widths;
        return record<Widths>("Widths", "", field("u8", &Widths::u8), field("u16", &Widths::u16),
                              field("u32", &Widths::u32), field("u64", &Widths::u64), field("i8", &Widths::i8),
                              field("i16", &Widths::i16), field("i32", &Widths::i32), field("i64", &Widths::i64),
                              field("f64", &Widths::f64));
    }
};

template <>
struct zarvo::wire::Wire<samples::Environment> {
    static constexpr auto describe() {
        using samples::Environment;
        // Both version and language are std::optional, but only language is marked optional(). The
        // TypeScript type therefore demands a version key, null if need be, and lets language and
        // active be missing, while to_json writes all of them. The blank line in the doc text
        // gives the emitter a comment of more than one paragraph.
        return record<Environment>("RuntimeEnvironment", " A resolved environment.\n\n `prefix` is its root folder.",
                                   field("mode", &Environment::mode), field("prefix", &Environment::prefix),
                                   field("version", &Environment::version, " The interpreter's version."),
                                   field("metadata", &Environment::metadata),
                                   field("language", &Environment::language).optional(),
                                   defaulted("active", &Environment::active));
    }
};

// The name is empty because this record is used only as an alternative of CellOutput, which
// supplies the tag that identifies it. The other two alternatives follow the same pattern.
template <>
struct zarvo::wire::Wire<samples::StreamOutput> {
    static constexpr auto describe() {
        using samples::StreamOutput;
        return record<StreamOutput>("", "", field("name", &StreamOutput::name), field("text", &StreamOutput::text));
    }
};

template <>
struct zarvo::wire::Wire<samples::ClearOutput> {
    static constexpr auto describe() {
        return record<samples::ClearOutput>("", "", field("wait", &samples::ClearOutput::wait));
    }
};

template <>
struct zarvo::wire::Wire<samples::DisplayData> {
    static constexpr auto describe() {
        using samples::DisplayData;
        return record<DisplayData>("", "", field("data", &DisplayData::data),
                                   field("display_id", &DisplayData::display_id));
    }
};

template <>
struct zarvo::wire::Wire<samples::CellOutput> {
    static constexpr auto describe() {
        using namespace samples;
        // The tag is written first and the alternative's own fields follow in the same object:
        // {"type":"stream","name":"stdout","text":"hi"}. A field called type in an alternative
        // would clash with it.
        return tagged_union<CellOutput>("CellOutput", "type", " One output of a cell.",
                                        alternative<StreamOutput>("stream", " Text on stdout or stderr."),
                                        alternative<ClearOutput>("clear_output"),
                                        alternative<DisplayData>("display_data"));
    }
};

template <>
struct zarvo::wire::Wire<samples::OutputEvent> {
    static constexpr auto describe() {
        return record<samples::OutputEvent>("KernelEvent", "", field("event", &samples::OutputEvent::event));
    }
};

template <>
struct zarvo::wire::Wire<samples::Unhandled> {
    static constexpr auto describe() {
        using samples::Unhandled;
        return record<Unhandled>("UnhandledMessage", "", field("channel", &Unhandled::channel),
                                 field("content", &Unhandled::content), field("samples", &Unhandled::samples));
    }
};

// Reuses the name InterruptMode for a different C++ type. The clash arises only when one emitter
// is asked for both, so this type must stay out of the set that the golden declarations are made
// from.
template <>
struct zarvo::wire::Wire<samples::ClashingMode> {
    static constexpr auto describe() {
        return enumeration<samples::ClashingMode>("InterruptMode", "", value(samples::ClashingMode::only, "only"));
    }
};

// Unnamed, since it is reached only through the kind member of TerminalError.
template <>
struct zarvo::wire::Wire<samples::ErrorKind> {
    static constexpr auto describe() {
        using samples::ErrorKind;
        return enumeration<ErrorKind>("", "", value(ErrorKind::not_found, "NotFound", " No such session."),
                                      value(ErrorKind::io, "Io"));
    }
};

template <>
struct zarvo::wire::Wire<samples::TerminalError> {
    static constexpr auto describe() {
        using samples::TerminalError;
        // Each key is paired with the member it is read from, and the two are written side by
        // side: {"kind":"Io","details":"pty closed"}. The allowed kinds come from the enum, so a
        // string outside it, such as "SpawnFailed", does not type-check.
        return adjacently_tagged<TerminalError>("TerminalError", "", "kind", &TerminalError::kind, "details",
                                                &TerminalError::details);
    }
};
