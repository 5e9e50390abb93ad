#include "link_metadata/commands.hpp"

#include "ipc/command.hpp"
#include "link_metadata/fetch_link_metadata.hpp"

namespace zarvo::link_metadata {

ipc::Command fetch_link_metadata_command() {
    return ipc::task_command<LinkMetadata, std::string>(
        "fetch_link_metadata",
        " Fetch `url` and extract link-card metadata. Returns `Err` on any\n"
        " network/parse failure so the frontend can fall back to a plain-URL view.",
        [](ipc::CallContext& call, std::string url) -> boost::asio::awaitable<LinkMetadata> {
            // The fetch blocks for up to its deadline, so it keeps off the worker threads.
            // Named, not a temporary: g++ 12 destroys a temporary of a co_await's full expression twice.
            auto work = [url = std::move(url)] { return fetch_link_metadata(url); };
            LinkMetadata card = co_await call.app().runtime().spawn_blocking(std::move(work));
            co_return card;
        },
        ipc::arg<std::string>("url"));
}

}  // namespace zarvo::link_metadata
