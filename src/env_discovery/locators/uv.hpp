#pragma once
// uv project environments: ".venv" directories up to four levels below the workspace roots.

#include "env_discovery/locator.hpp"

namespace zarvo::env_discovery {

class UvLocator final : public EnvironmentLocator {
public:
    explicit UvLocator(std::vector<std::string> workspace_roots) : roots_(std::move(workspace_roots)) {}
    std::string_view name() const override { return "uv"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;

private:
    std::vector<std::string> roots_;
};

}  // namespace zarvo::env_discovery
