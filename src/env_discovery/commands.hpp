#pragma once
// The body of "discover_environments".

#include "env_discovery/models.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace zarvo::env_discovery {

/// Every environment of the machine and of the workspace roots, found with programs looked up
/// along `path_text`. Never fails. Write the answer with `fail_on_invalid_utf8`, so a path that
/// is not UTF-8 fails the whole answer.
boost::asio::awaitable<std::vector<RuntimeEnvironment>> discover_environments(std::vector<std::string> workspace_roots,
                                                                              std::string path_text);

}  // namespace zarvo::env_discovery

#include "ipc/command.hpp"

#include <functional>

namespace zarvo::env_discovery {

/// What the layers above add to each found environment before the answer is written.
using EnvironmentsFinish = std::function<void(std::vector<RuntimeEnvironment>&)>;

/// "discover_environments", bound for the dispatcher; `finish` completes the found environments.
ipc::Command discover_environments_command(EnvironmentsFinish finish);

}  // namespace zarvo::env_discovery
