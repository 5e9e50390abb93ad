#pragma once
// The body of "discover_kernels_with_envs": registered kernelspecs linked to discovered
// environments, plus a synthesized Python kernel for every environment that has ipykernel and no
// kernelspec of its own.

#include "env_discovery/models.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace zarvo::kernels {

using env_discovery::JupyterKernel;
using env_discovery::RuntimeEnvironment;

/// How long an interpreter may take to import ipykernel before it counts as not having it.
inline constexpr std::chrono::seconds ipykernel_probe_deadline{5};

/// Registered kernels first (kernelspec order), then synthesized ones (environment order). Never
/// fails. Write the answer with `fail_on_invalid_utf8`, as for the environments.
boost::asio::awaitable<std::vector<JupyterKernel>> discover_kernels_with_envs(std::vector<std::string> workspace_roots,
                                                                              std::string path_text);

/// "python-" and, in hex, the SipHash-1-3 (keys zero) of the prefix's UTF-8 text and a 0xFF
/// byte, followed by the interpreter's text and another 0xFF byte unless the interpreter is the
/// prefix's "bin/python": one name per interpreter, the same on every run.
std::string synthesized_kernel_name(const std::string& prefix, const std::string& interpreter);

/// "Python <version>" (or "Python"), followed by " ('<name>': <kind label>)" when the
/// environment has a name.
std::string synthesized_display_name(const RuntimeEnvironment& environment);

/// The data directories `jupyter --paths --json` reports, run along `path_text`; empty when it
/// cannot run or answers something else.
boost::asio::awaitable<std::vector<std::string>> jupyter_reported_data_dirs(std::string path_text);

/// Whether `python -c "import ipykernel"` exits 0 within `deadline` of its start.
boost::asio::awaitable<bool> ipykernel_probe_with_timeout(
    std::string python, std::chrono::milliseconds deadline = ipykernel_probe_deadline);

}  // namespace zarvo::kernels
