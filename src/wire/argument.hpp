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

// A required argument must be present (null is then a mistyped value); a std::optional argument
// that is absent or null gives none.
template <class T>
T read_argument(const boost::json::object& args, std::string_view command, std::string_view key) {
    const boost::json::value* found = args.if_contains(key);
    if (!found) {
        if constexpr (is_optional<T>::value) {
            return T{};
        } else {
            throw_argument_error(command, key,
                                 "command " + std::string(command) + " missing required key " + std::string(key));
        }
    }
    try {
        return from_value<T>(*found);
    } catch (const ReadError& e) {
        throw_argument_error(command, key, e.what());
    }
}

}  // namespace zarvo::wire
