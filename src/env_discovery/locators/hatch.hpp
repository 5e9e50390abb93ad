/*
 * Declares the locator that reads hatch's environments from its directories and counts as
 * available when the hatch program is on the PATH.
 */
#pragma once
// Hatch's environments: <home>/.local/share/hatch/env/<project>/<environment>.

#include "env_discovery/locator.hpp"

namespace zarvo::env_discovery {

class HatchLocator final : public EnvironmentLocator {
public:
    std::string_view name() const override { return "hatch"; }
    boost::asio::awaitable<bool> is_available(std::string path_text) override;
    boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) override;
};

}  // namespace zarvo::env_discovery
