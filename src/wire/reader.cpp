/*
 * Words the strict reader's failures and throws them as ReadError. The templates in the header
 * detect a problem and call the matching helper here, which composes the text and hands it to fail
 * with a position. A separate recursive check refuses repeated keys in a parsed tree.
 */
#include "wire/reader.hpp"

#include "wire/writer.hpp"

#include <unordered_set>

namespace zarvo::wire::read_detail {
namespace {

// The found value as serde's `Unexpected` names it.
std::string unexpected(const Node& node) {
    switch (node.kind) {
    case Node::Kind::null: return "null";
    case Node::Kind::boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::int64: return "integer `" + std::to_string(node.int64) + "`";
    case Node::Kind::uint64: return "integer `" + std::to_string(node.uint64) + "`";
    case Node::Kind::float64: return "floating point `" + format_double(node.float64) + "`";
    case Node::Kind::string: {
        std::string quoted;
        append_json_string(quoted, node.string, true);
        return "string " + quoted;
    }
    case Node::Kind::array: return "sequence";
    case Node::Kind::object: return "map";
    }
    return "value";
}

}  // namespace

// Must not return: callers go on as if the check had passed, as read_union does when it
// dereferences the tag after missing_field. Without a known position, as in the value form, the
// message has no suffix.
void fail(std::string message, const Position& at) {
    if (at.known()) {
        message += " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
    }
    throw ReadError(message);
}

// For a node of the wrong kind, such as a string where a boolean is due.
void invalid_type(const Node& node, std::string_view expected) {
    fail("invalid type: " + unexpected(node) + ", expected " + std::string(expected), node.end);
}

// For the right kind with an unacceptable value: 300 read into an 8-bit unsigned field gives
// "invalid value: integer `300`, expected u8".
void invalid_value(const Node& node, std::string_view expected) {
    fail("invalid value: " + unexpected(node) + ", expected " + std::string(expected), node.end);
}

void invalid_length(std::size_t length, std::string_view expected, const Position& at) {
    fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected), at);
}

void missing_field(std::string_view name, const Position& at) { fail("missing field `" + std::string(name) + "`", at); }

void duplicate_field(std::string_view name, const Position& at) {
    fail("duplicate field `" + std::string(name) + "`", at);
}

// Reads exactly `count` names from `expected`, in the order given; the wording depends on whether
// there are none, one, two or more.
void unknown_variant(std::string_view name, const std::string_view* expected, std::size_t count, const Position& at) {
    std::string message = "unknown variant `" + std::string(name) + "`, ";
    if (count == 0) {
        message += "there are no variants";
    } else if (count == 1) {
        message += "expected `" + std::string(expected[0]) + "`";
    } else if (count == 2) {
        message += "expected `" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
    } else {
        message += "expected one of ";
        for (std::size_t i = 0; i < count; ++i) {
            if (i) message += ", ";
            message += "`" + std::string(expected[i]) + "`";
        }
    }
    fail(std::move(message), at);
}

std::string struct_with_elements(std::string_view name, std::size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace zarvo::wire::read_detail

namespace zarvo::wire {

// Arrays are searched too, and a scalar passes because it has neither items nor members.
void refuse_repeated_keys(const Node& node) {
    for (const Node& item : node.items) refuse_repeated_keys(item);
    // One set per object, so the same key may appear at different levels. It holds views into the
    // node's own keys, which outlive it.
    std::unordered_set<std::string_view> keys;
    for (const Member& m : node.members) {
        // Checked before descending into the value, which keeps the reported key the first repeat
        // in text order.
        if (!keys.insert(m.key).second) read_detail::fail("duplicate key `" + m.key + "`", m.key_end);
        refuse_repeated_keys(m.value);
    }
}

}  // namespace zarvo::wire
