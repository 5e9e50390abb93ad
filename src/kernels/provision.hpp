#pragma once
// The process steps that kernels are provisioned with: installing and removing one package with
// conda, and running a registration or removal command to completion. Each fails by throwing
// `KernelsError::failed` with the message the frontend receives. None has a deadline. With
// `installs`, each child leads a process group of its own, recorded there while it runs, so that
// quitting ends it with everything it started.

#include "kernels/conda_progress.hpp"
#include "runtime/child_groups.hpp"
#include "runtime/child_process_status.hpp"
#include "runtime/pipe_stream.hpp"
#include "runtime/process_spawn.hpp"
#include "wire/os_error.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace zarvo::kernels {

/// How a child ended, in the usual wording: "exit status: 1", "signal: 9 (SIGKILL)".
std::string exit_status_wording(const runtime::ExitStatus& status);

using wire::os_error_text;

/// A provisioning child: `program` with `args`, PATH set to `path_text` and the rest of our
/// environment inherited, standard input on /dev/null, left running when its caller gives up.
runtime::SpawnOptions provision_command(std::string program, std::vector<std::string> args,
                                        const std::string& path_text);

/// Installs `package` from conda-forge into the environment at `prefix` with the conda found along
/// `path_text`, reporting "Solving environment…", each item's download and "Installing…".
boost::asio::awaitable<void> conda_install(std::string prefix, std::string package, std::string path_text,
                                           ProgressCallback progress, runtime::ChildGroups* installs = nullptr);

/// Removes `package` from the environment at `prefix`: true when conda removed it, false when conda
/// reported that the environment does not have it.
boost::asio::awaitable<bool> conda_remove(std::string prefix, std::string package, std::string path_text,
                                          runtime::ChildGroups* installs = nullptr);

/// Runs `command` to its end with its output captured; a failure names the step by `label`.
boost::asio::awaitable<void> run_kernel_provision_step(std::string label, runtime::SpawnOptions command,
                                                       runtime::ChildGroups* installs = nullptr);

/// conda's standard output read to its end, each line handed to `reader`; a failing read ends the
/// reading without failing it.
boost::asio::awaitable<void> read_conda_progress(runtime::PipeReader& pipe, CondaProgressReader& reader);

/// A pipe read to its end as text; empty when it is not valid UTF-8 or cannot be read.
boost::asio::awaitable<std::string> read_pipe_to_string(runtime::PipeReader pipe);

/// Whether `program` with `args` exits with status 0, its output discarded and our own environment
/// inherited; false when it cannot be started.
boost::asio::awaitable<bool> exits_successfully(std::string program, std::vector<std::string> args);

}  // namespace zarvo::kernels
