#pragma once
// The kernel offer that "connect_kernel" receives is the record discovery hands out; the session
// reads it in the same wire form, environment included.

#include "env_discovery/models.hpp"

namespace zarvo::kernel {

using env_discovery::JupyterKernel;
using env_discovery::KernelInstaller;
using env_discovery::KernelSource;

}  // namespace zarvo::kernel
