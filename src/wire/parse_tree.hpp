#pragma once
// The strict reader's view of a JSON document: every object member in text order (repeated keys
// kept, since records refuse them while maps take the last), exact number kinds
// ("-0" and "5.0" are not integers) and the line and column where each value and key ends.

#include <boost/json/value.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::wire {

// One-based line and byte column of a value's last character; line 0 when unknown (a document
// that was already parsed into a boost::json::value carries no positions).
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
    bool known() const { return line != 0; }
};

struct Member;

struct Node {
    enum class Kind { null, boolean, int64, uint64, float64, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double float64 = 0;
    std::string string;
    std::vector<Node> items;
    std::vector<Member> members;
    Position end;
};

struct Member {
    std::string key;
    Node value;
    Position key_end;
};

// A failure to read JSON; the message is in serde_json's style, position included when known
// ("missing field `name` at line 1 column 20").
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How deep a document may nest: the reader and the writer recurse once per level, so deeper
// text is refused ("recursion limit exceeded") rather than risking the stack.
inline constexpr std::size_t max_nesting_depth = 128;

// Whether a parse records where each value ends: the messages of a text form name line and
// column, while an argument read from a call, like an already-parsed value, has no positions.
enum class Positions { keep, skip };

// Parses JSON text; syntax errors throw ReadError naming line and column.
Node parse_text(std::string_view text, Positions positions = Positions::keep);

// The same view of an already-parsed value (no positions, no repeated keys).
Node node_from_value(const boost::json::value& value);

// The free-form value of a node; a repeated key keeps its last value.
boost::json::value node_to_value(const Node& node);

}  // namespace zarvo::wire
