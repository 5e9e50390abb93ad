#pragma once
// Virtual environments with conventional names in the workspace roots, and those under WORKON_HOME.

#include "env_discovery/locator.hpp"

namespace zarvo::env_discovery {

class VirtualenvLocator final : public EnvironmentLocator {
public:
    explicit VirtualenvLocator(std::vector<std::string> workspace_roots) : roots_(std::move(workspace_roots)) {}
    std::string_view name() const override { return "virtualenv"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;

private:
    std::vector<std::string> roots_;
};

}  // namespace zarvo::env_discovery
