#pragma once
// The Python versions installed by pyenv.

#include "env_discovery/locator.hpp"

#include <optional>

namespace zarvo::env_discovery {

class PyenvLocator final : public EnvironmentLocator {
public:
    std::string_view name() const override { return "pyenv"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;
};

}  // namespace zarvo::env_discovery

namespace zarvo::env_discovery {

/// PYENV_ROOT when set to an existing path, else <home>/.pyenv when that exists.
std::optional<std::string> pyenv_root();

}  // namespace zarvo::env_discovery
