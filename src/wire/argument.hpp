#pragma once
// Reading one named argument of a command call from its JSON object of arguments, with the
// answer texts the dispatcher sends back when the argument is missing or mistyped.
//
//   auto cursor = read_argument<std::uint32_t>(args, "get_inspect", "cursorPos");
//   auto limit = read_argument<std::optional<std::uint32_t>>(args, "fs_search", "limit");

#include "wire/reader.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace zarvo::wire {

// The whole answer text, e.g. "invalid args `cellId` for command `execute_request`: command
// execute_request missing required key cellId".
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_argument_error(std::string_view command, std::string_view key, std::string_view message);

// Reads the argument found under `key` (null when the key is absent): a required argument must
// be present (null is then a mistyped value); a std::optional argument that is absent or null
// gives none.
// The value of the last member named `key`, or null.
template <class Tree>
auto* last_member(Tree& args, std::string_view key) {
    decltype(&args.members.front().value) found = nullptr;
    for (auto& m : args.members) {
        if (m.key == key) found = &m.value;
    }
    return found;
}

template <class T>
T read_found_argument(const Node* found, std::string_view command, std::string_view key) {
    if (!found) {
        if constexpr (is_optional<T>::value) {
            return T{};
        } else {
            throw_argument_error(command, key,
                                 "command " + std::string(command) + " missing required key " + std::string(key));
        }
    }
    try {
        T out{};
        read_node(*found, out);
        return out;
    } catch (const ReadError& e) {
        throw_argument_error(command, key, e.what());
    }
}

// From the object of arguments as the page sent it, parsed by parse_text: a record then sees a
// key given twice and "-0" keeps its sign. A key repeated at the top takes its last value.
template <class T>
T read_argument(const Node& args, std::string_view command, std::string_view key) {
    return read_found_argument<T>(last_member(args, key), command, key);
}

// As read_argument, from a tree the caller is done with: a text is moved out of it, not copied, so
// a call's large argument (a whole document) reaches the command without a copy.
template <class T>
T take_argument(Node& args, std::string_view command, std::string_view key) {
    if constexpr (std::is_same_v<T, std::string>) {
        Node* found = last_member(args, key);
        if (found && found->kind == Node::Kind::string) return std::move(found->string);
    }
    return read_argument<T>(args, command, key);
}

// From an already-parsed object of arguments (see detects_duplicate_keys).
template <class T>
T read_argument(const boost::json::object& args, std::string_view command, std::string_view key) {
    const boost::json::value* found = args.if_contains(key);
    if (!found) return read_found_argument<T>(nullptr, command, key);
    const Node node = node_from_value(*found);
    return read_found_argument<T>(&node, command, key);
}

}  // namespace zarvo::wire
