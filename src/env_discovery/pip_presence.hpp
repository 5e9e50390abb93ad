#pragma once
// Whether an environment that would be installed into with pip has pip at all: a virtual
// environment made with "--without-pip", or a system Python without its pip package, has nothing
// that a "pip install" could run. pip counts wherever the interpreter itself would import it from:
// its own package directories, the system's when a virtual environment includes them, and the
// user's site directory ("pip install --user") when the interpreter reads it. And a Python that the
// operating system manages (PEP 668) has a pip that refuses to install anything into it.

#include "env_discovery/models.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarvo::env_discovery {

/// How a virtual environment's "pyvenv.cfg" (beside the interpreter or one level up, where Python
/// looks for it) sets up the interpreter's import path.
struct VenvSiteConfig {
    bool system_site = true;          // "include-system-site-packages", true unless set otherwise
    std::optional<std::string> home;  // the folder of the interpreter it was made from
};

/// The configuration of the virtual environment `interpreter` runs in; none outside one.
std::optional<VenvSiteConfig> venv_site_config(const std::string& interpreter);

/// The user's site directories a Python of `version` may read, as Python's site module names them:
/// <user base>/lib/python3.12/site-packages for "3.12.1", the user base being PYTHONUSERBASE else
/// <home>/.local; for a version unknown or without a minor number, every such directory of the user
/// base, since any of them may be its own. None when PYTHONNOUSERSITE is set or when there is no
/// home directory to build on.
std::vector<std::string> user_site_dirs(const std::optional<std::string>& version);

/// Whether the interpreter of `env` would find pip's package: in the package directories of its
/// prefix, of its base installation when a virtual environment includes the system's, or in the
/// user's site directory unless a virtual environment shuts the system's out.
bool pip_reachable(const RuntimeEnvironment& env);

/// Turns the pip of each environment whose interpreter finds no pip into unknown. Run once the
/// versions are known, since the user's site directory depends on them.
void settle_pip_managers(std::vector<RuntimeEnvironment>& environments);

/// Whether the Python of `env` is one the operating system manages (PEP 668), so that pip refuses
/// to install into it: an interpreter outside a virtual environment whose standard library folder,
/// <prefix>/lib/python3.11 for version "3.11.2", holds the file "EXTERNALLY-MANAGED". With the
/// version unknown, a marker in any <prefix>/lib/python... folder counts.
bool externally_managed(const RuntimeEnvironment& env);

/// Sets `externally_managed` of each environment by `externally_managed`.
void mark_externally_managed(std::vector<RuntimeEnvironment>& environments);

}  // namespace zarvo::env_discovery
