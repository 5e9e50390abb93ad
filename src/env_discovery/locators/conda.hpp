#pragma once
// Conda prefixes, as conda lists them or, failing that, as its environments.txt does.

#include "env_discovery/locator.hpp"

namespace zarvo::env_discovery {

class CondaLocator final : public EnvironmentLocator {
public:
    std::string_view name() const override { return "conda"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;
};

}  // namespace zarvo::env_discovery
