#pragma once
// Whether an environment that would be installed into with pip has pip at all: a virtual
// environment made with "--without-pip", or a system Python without its pip package, has nothing
// that a "pip install" could run.

#include "env_discovery/models.hpp"

#include <string>

namespace zarvo::env_discovery {

/// pip when one of the package directories of the environment at `prefix` (those the active
/// environment's watch finds) holds pip's package, else unknown.
PackageManager pip_when_present(const std::string& prefix);

}  // namespace zarvo::env_discovery
