#pragma once
// Which package manager installed a kernel's package into its environment.

#include "env_discovery/models.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zarvo::kernels {

/// The package that provides a kernel of `language` ("ipykernel" for "python", "r-irkernel" for
/// "r"); none for other languages.
std::optional<std::string> kernel_package(const std::string& language);

/// Whether `<prefix>/conda-meta` records `package` (an entry "<package>-*.json").
bool conda_meta_has(const std::string& prefix, const std::string& package);

/// conda when conda's ledger has the kernel package, else for ipykernel the INSTALLER marker that
/// pip and conda write ("pip" or "conda"), else unknown.
boost::asio::awaitable<env_discovery::KernelInstaller> jupyter_kernel_capability(env_discovery::JupyterKernel kernel,
                                                                                 std::string path_text);

}  // namespace zarvo::kernels
