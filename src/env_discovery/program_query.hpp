#pragma once
// Running the outside programs discovery asks: tools named bare and looked up along the resolved
// PATH (conda, poetry, jupyter), and interpreters named by their full path.
//
// Children are not killed when the discovery that started them gives up waiting: they finish on
// their own and are reaped then.

#include "runtime/child_process_run.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zarvo::env_discovery {

/// Runs `program` with `args`, output captured in full, stdin inherited. With `path_text` the
/// child's PATH is that text (and the program is looked up along it); without it the child
/// inherits this process's environment. None when the program cannot be started or waited for.
boost::asio::awaitable<std::optional<runtime::ProgramOutput>> run_query(std::string program,
                                                                        std::vector<std::string> args,
                                                                        std::optional<std::string> path_text);
/// The same with spawn settings of the caller's (made with `discovery_spawn_options`).
boost::asio::awaitable<std::optional<runtime::ProgramOutput>> run_query(runtime::SpawnOptions options);

/// The spawn settings shared by every discovery child.
runtime::SpawnOptions discovery_spawn_options(std::string program, std::vector<std::string> args,
                                              const std::optional<std::string>& path_text);

/// True for the error a cancelled wait throws, which must pass through "could not run" handlers.
bool is_cancellation(const std::exception_ptr& error);

}  // namespace zarvo::env_discovery
