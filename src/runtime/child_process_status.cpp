/*
 * Turns what waitid() reports about an ended child into an `ExitStatus`, and words it for error
 * texts.
 */
#include "runtime/child_process_status.hpp"

#include <cstring>

namespace zarvo::runtime {

std::string ExitStatus::describe() const {
    if (code) return "exit code " + std::to_string(*code);
    if (signal) return "signal " + std::to_string(*signal) + " (" + ::strsignal(*signal) + ")";
    return "unknown status";
}

ExitStatus exit_status_from(const siginfo_t& info) {
    // si_status is the exit code after CLD_EXITED, but the signal number after a kill or core
    // dump.
    if (info.si_code == CLD_EXITED) return ExitStatus{info.si_status, std::nullopt};
    return ExitStatus{std::nullopt, info.si_status};
}

}  // namespace zarvo::runtime
