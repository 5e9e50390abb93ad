#pragma once
// The virtual environments of pipenv's directory and of WORKON_HOME.

#include "env_discovery/locator.hpp"

namespace zarvo::env_discovery {

class PipenvLocator final : public EnvironmentLocator {
public:
    std::string_view name() const override { return "pipenv"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;
};

}  // namespace zarvo::env_discovery
