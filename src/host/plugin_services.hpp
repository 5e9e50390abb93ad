#pragma once
// What the plug-in commands use besides their arguments: the desktop, the capability's scopes,
// the order of file calls and the folders the page watches. A host manages one beside the application's states when it
// starts, and the plug-in commands look it up by type like any other state.

#include "host/capability.hpp"
#include "host/desktop.hpp"
#include "host/file_call_order.hpp"
#include "host/folder_watches.hpp"

#include <atomic>
#include <cstdint>

namespace zarvo::host {

struct PluginServices {
    PluginServices(Desktop& desktop, const ResolvedCapability& capability, boost::asio::any_io_executor executor)
        : desktop(desktop),
          capability(capability),
          folder_watches(std::move(executor), std::chrono::milliseconds(200)) {}

    Desktop& desktop;
    const ResolvedCapability& capability;
    FileCallOrder file_order;
    FolderWatches folder_watches;
    std::atomic<std::uint64_t> next_listener{1};
};

}  // namespace zarvo::host
