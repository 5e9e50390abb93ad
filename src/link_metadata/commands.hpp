#pragma once
// The link-preview command, as the dispatcher runs it.

namespace zarvo::ipc {
struct Command;
}

namespace zarvo::link_metadata {

/// "fetch_link_metadata": the link card of the page at "url".
ipc::Command fetch_link_metadata_command();

}  // namespace zarvo::link_metadata
