#pragma once
// The top-level members of a call's request line, found by one flat scan that does not parse
// their values: a line that nests too deep, holds an escape no parser takes (a lone surrogate)
// or breaks off half-way still gives the id it was sent with, so its refusal reaches that call.
//
//   auto fields = scan_request_fields(R"({"id":1e400,"cmd":"x","args":{...}})");
//   fields.id   == "1e400"       (the exact text sent, echoed as it is)
//   fields.args == "{...}"

#include <optional>
#include <string_view>

namespace zarvo::wire {

struct RequestFields {
    /// The exact text of "id" when it is a JSON number, string, boolean or null; none when the
    /// id is missing, composite or malformed. A repeated key keeps its last value.
    std::optional<std::string_view> id;
    /// The exact text of "args", whatever its kind; none when missing or cut short, and when a
    /// top-level key is written with escapes.
    std::optional<std::string_view> args;
};

RequestFields scan_request_fields(std::string_view line);

/// Whether `text` is exactly one JSON scalar token: a number by JSON's grammar, a string with
/// valid escapes and UTF-8 and no raw control characters, or true, false, null.
bool is_json_scalar(std::string_view text);

}  // namespace zarvo::wire
