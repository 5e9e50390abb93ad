#pragma once
// The controller side of a pseudo-terminal pair and how it is opened.
#include "runtime/process_spawn_fd.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace zarvo::terminal {

/// The controller (master) side. Shared by the session, its input writer and its reader thread;
/// the descriptor closes when the last of them lets go. Non-blocking and close-on-exec.
class PtyMaster {
public:
    explicit PtyMaster(runtime::UniqueFd fd) noexcept : fd_(std::move(fd)) {}
    int fd() const noexcept { return fd_.get(); }
    /// Sets the window size (pixel sizes 0); the kernel tells the foreground job with SIGWINCH.
    /// Throws std::system_error.
    void resize(std::uint16_t rows, std::uint16_t cols) const;

private:
    runtime::UniqueFd fd_;
};

struct PtyPair {
    std::shared_ptr<PtyMaster> master;
    /// Path of the subordinate side. The parent never opens it: the shell opens it as its
    /// controlling terminal, so the controller sees end of file once the shell's side is gone.
    std::string subordinate_path;
};

/// Opens a new pair of `rows` x `cols`. Throws std::system_error naming the failing step.
PtyPair open_pty_pair(std::uint16_t rows, std::uint16_t cols);

}  // namespace zarvo::terminal
