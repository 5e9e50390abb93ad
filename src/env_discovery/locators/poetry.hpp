#pragma once
// The virtual environments in poetry's cache directory.

#include "env_discovery/locator.hpp"

namespace zarvo::env_discovery {

class PoetryLocator final : public EnvironmentLocator {
public:
    std::string_view name() const override { return "poetry"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;
};

}  // namespace zarvo::env_discovery
