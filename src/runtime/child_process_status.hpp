#pragma once
#include <signal.h>

#include <optional>
#include <string>

namespace zarvo::runtime {

/// How a child ended: an exit code, or the signal that terminated it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    /// Whether the child exited with code 0.
    bool success() const { return code == 0; }
    /// "exit code N" or "signal N (name)", for error texts.
    std::string describe() const;
    bool operator==(const ExitStatus&) const = default;
};

/// The status a waitid() for an ended child filled in.
ExitStatus exit_status_from(const siginfo_t& info);

}  // namespace zarvo::runtime
