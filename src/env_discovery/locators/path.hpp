#pragma once
// Python interpreters on the PATH, in the usual bin directories and the system's own.

#include "env_discovery/locator.hpp"

#include <chrono>

namespace zarvo::env_discovery {

/// How long the version probes of the PATH's interpreters may take, from the locator's start: a
/// second inside the locator's deadline, so the interpreters that answered in time are kept even
/// when one (a slow shim) does not answer at all.
inline constexpr std::chrono::seconds path_probe_budget{4};

/// Whether a file name found on the PATH can name an interpreter: "python", then an optional
/// version of digits and dots with ABI letters, then an optional ".exe" (python3, python3.12,
/// python3.13t, python.exe); not the tools named after one (python3-config, python3.11-gdb.py,
/// python3-coverage, pythonw). `lowered` is the name in lower case.
bool is_path_interpreter_name(std::string_view lowered);

class PathLocator final : public EnvironmentLocator {
public:
    std::string_view name() const override { return "path"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    /// Every interpreter found whose version probe finished within `path_probe_budget`.
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;
};

}  // namespace zarvo::env_discovery
