#pragma once
// The order of operations every kernel extension follows: install the package with conda, then
// register the kernelspec (written aside and moved into place whole); remove the package (with the
// language's own tool when conda did not have it), then the kernelspec.

#include "kernels/conda_progress.hpp"
#include "runtime/child_groups.hpp"
#include "runtime/process_spawn.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

namespace zarvo::kernels {

/// A command run as a named provisioning step.
struct ProvisionStep {
    std::string label;
    runtime::SpawnOptions command;
};

/// The command that registers a kernel: it writes the kernelspec `spec_name` under the install
/// prefix it is given.
struct Registration {
    std::string label;
    std::string spec_name;
    std::function<runtime::SpawnOptions(const std::string& prefix)> command;
};

/// `conda_install` of `package` into `prefix`, "Registering kernel…", then `registration`, whose
/// kernelspec is moved into the user's kernels directory once the command has finished it; the
/// programs recorded in `installs` when given.
boost::asio::awaitable<void> install_and_register(std::string prefix, std::string package, std::string path_text,
                                                  ProgressCallback progress, Registration registration,
                                                  runtime::ChildGroups* installs);

/// `conda_remove` of `package` from `prefix`, `fallback` when conda did not have it, then the
/// kernelspec `spec_name` (one that is not there is no error; a failed removal throws
/// `KernelsError::failed` with the system's error text); the programs recorded in `installs` when given.
boost::asio::awaitable<void> remove_and_unregister(std::string prefix, std::string package, std::string path_text,
                                                   ProvisionStep fallback, std::string spec_name,
                                                   runtime::ChildGroups* installs);

}  // namespace zarvo::kernels
