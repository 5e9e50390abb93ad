/*
 * Builds one message from the command, the key and the reason, and throws it as an ArgumentError.
 */
#include "wire/argument.hpp"

namespace zarvo::wire {

void throw_argument_error(std::string_view command, std::string_view key, std::string_view message) {
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                        "`: " + std::string(message));
}

}  // namespace zarvo::wire
