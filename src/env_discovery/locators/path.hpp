#pragma once
// Python interpreters on the PATH, in the usual bin directories and the system's own.

#include "env_discovery/locator.hpp"

namespace zarvo::env_discovery {

class PathLocator final : public EnvironmentLocator {
public:

    std::string_view name() const override { return "path"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;

};

}  // namespace zarvo::env_discovery
