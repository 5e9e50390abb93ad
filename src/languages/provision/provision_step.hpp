#pragma once
// One provisioning step: a labelled command run to its end with its output captured.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "runtime/child_groups.hpp"
#include "runtime/child_process_status.hpp"

namespace zarvo::languages {

struct ProvisionStep {
    std::string label;  ///< shown in messages
    std::string program;
    std::vector<std::string> args;
};

/// Runs the step with standard input from /dev/null, so a tool that asks a question fails instead
/// of waiting forever, its process group recorded in `installs` when given. Throws LanguageError (Io)
/// "running {}", "{} failed: {}" or "{} failed ({})".
boost::asio::awaitable<void> run_provision_step(ProvisionStep step, runtime::ChildGroups* installs);

/// "exit status: N" or "signal: N".
std::string describe_exit(const runtime::ExitStatus& status);

}  // namespace zarvo::languages
