#pragma once
#include <optional>
#include <string>
#include <vector>

#include "runtime/process_spawn_fd.hpp"

namespace zarvo::runtime {

/// What a child's standard stream is connected to.
enum class Stdio { inherit, null, piped };

/// Everything that decides how a child starts.
struct SpawnOptions {
    std::string program;                                  ///< Looked up along the child's PATH unless it contains '/'.
    std::vector<std::string> args;                        ///< Arguments after argv[0] (which is `program` as given).
    std::optional<std::vector<std::string>> environment;  ///< Full "KEY=VALUE" list; none inherits ours.
    std::string working_directory;                        ///< Empty keeps ours.
    Stdio stdin_mode = Stdio::inherit;
    Stdio stdout_mode = Stdio::inherit;
    Stdio stderr_mode = Stdio::inherit;
    bool new_process_group = false;  ///< The child leads a group of its own, so signals can reach its descendants.
    bool new_session =
        false;  ///< The child leads a session (and so a group) of its own, without a controlling terminal.
    bool kill_on_drop = true;  ///< Dropping a running `ChildProcess` kills it (it is reaped either way).
};

/// A started child: its pid, a pidfd for it, and our ends of the pipes asked for.
struct SpawnedProcess {
    int pid = -1;
    UniqueFd pidfd;
    UniqueFd stdin_pipe;
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;
};

/// Starts a child with posix_spawn: default signal dispositions, an empty signal mask, no descriptor from 3
/// up, the program found along the child's own PATH. Throws std::system_error naming the program on failure.
SpawnedProcess spawn_process(const SpawnOptions& options);

}  // namespace zarvo::runtime
