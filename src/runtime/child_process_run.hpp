#pragma once
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "runtime/child_groups.hpp"
#include "runtime/child_process_status.hpp"
#include "runtime/process_spawn.hpp"

namespace zarvo::runtime {

/// The outcome of running a program to completion.
struct ProgramOutput {
    ExitStatus status;
    std::string stdout_text;
    std::string stderr_text;
    bool timed_out = false;  ///< The deadline passed: the child was killed; the outputs hold what came before.
};

/// Runs a program with its standard output and error captured in full (the other stdio settings as given),
/// awaiting its exit. With a deadline, a child still running then is killed (its group when it has one)
/// and reaped. With `groups`, the child leads a group of its own, recorded there until it has ended,
/// so that closing them kills it with what it started. Throws std::system_error when the program
/// cannot be started.
boost::asio::awaitable<ProgramOutput> run_program(SpawnOptions options,
                                                  std::optional<std::chrono::milliseconds> deadline = {},
                                                  ChildGroups* groups = nullptr);

/// `run_program` for callers outside the async runtime: runs it on a private event loop in this thread.
ProgramOutput run_program_blocking(SpawnOptions options, std::optional<std::chrono::milliseconds> deadline = {});

}  // namespace zarvo::runtime
