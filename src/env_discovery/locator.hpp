#pragma once
// One source of environments (a tool's directory, a layout in the workspace, the PATH).

#include "env_discovery/models.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zarvo::env_discovery {

/// A source of environments. Both operations get the resolved PATH text.
class EnvironmentLocator {
public:
    virtual ~EnvironmentLocator() = default;
    /// The locator's name as `locator_order` lists it.
    virtual std::string_view name() const = 0;
    /// Whether this source can exist here at all; cheap and never fails.
    virtual boost::asio::awaitable<bool> is_available(std::string path_text) = 0;
    /// The environments of this source in its own order; may throw.
    virtual boost::asio::awaitable<std::vector<RuntimeEnvironment>> locate(std::string path_text) = 0;
};

}  // namespace zarvo::env_discovery
