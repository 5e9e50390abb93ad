#pragma once
// What the plug-in commands use besides their arguments: the desktop, the capability's scopes and
// the order of file calls. A host manages one beside the application's states when it starts, and
// the plug-in commands look it up by type like any other state.

#include "host/capability.hpp"
#include "host/desktop.hpp"
#include "host/file_call_order.hpp"

#include <atomic>
#include <cstdint>

namespace zarvo::host {

struct PluginServices {
    PluginServices(Desktop& desktop, const ResolvedCapability& capability) : desktop(desktop), capability(capability) {}

    Desktop& desktop;
    const ResolvedCapability& capability;
    FileCallOrder file_order;
    std::atomic<std::uint64_t> next_listener{1};
};

}  // namespace zarvo::host
