#pragma once
// The workspace-search commands, as the dispatcher runs them.

namespace zarvo::ipc {
struct Command;
}

namespace zarvo::fs_search {

/// "fs_search": file names under "root" containing "query"; "limit" caps the hits.
ipc::Command fs_search_command();

/// "search_in_files": every matching line under "root", collected and sorted by file.
ipc::Command search_in_files_command();

/// "search_in_files_streaming": the same search, each file sent on "onEvent" as it is found and a
/// final done; starting it supersedes every streamed search still running.
ipc::Command search_in_files_streaming_command();

/// "cancel_content_search": every running streamed search stops and reports done.
ipc::Command cancel_content_search_command();

}  // namespace zarvo::fs_search
