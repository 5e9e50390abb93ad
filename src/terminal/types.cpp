/*
 * Turns an error kind into its fixed wire spelling, with "Io" also covering values outside the
 * enumeration.
 */
#include "terminal/types.hpp"

namespace zarvo::terminal {

const char* to_string(TerminalErrorKind kind) noexcept {
    switch (kind) {
        case TerminalErrorKind::NotFound: return "NotFound";
        case TerminalErrorKind::SpawnFailed: return "SpawnFailed";
        case TerminalErrorKind::Io: return "Io";
    }
    return "Io";
}

}  // namespace zarvo::terminal
