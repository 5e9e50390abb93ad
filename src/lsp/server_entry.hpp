#pragma once
// One running language server, the values its tasks share with the commands, and the two tables
// under which servers are found.

#include "lsp/server_input.hpp"
#include "lsp/types.hpp"
#include "runtime/child_process.hpp"
#include "runtime/sharded_map.hpp"
#include "runtime/spawn_task.hpp"
#include "runtime/task_queue.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::lsp {

/// Capacity of a server's outgoing message queue.
inline constexpr std::size_t outgoing_capacity = 64;
/// Lines of standard error kept per server.
inline constexpr std::size_t stderr_tail_lines = 100;

/// What a server's tasks and the commands both touch; each value under its own lock, held only
/// for one copy or update.
class ServerShared {
public:
    LspServerStatus status() const;
    void set_status(LspServerStatus status);
    std::optional<std::string> last_error() const;
    void set_last_error(std::string text);
    std::vector<std::string> stderr_tail() const;
    void push_stderr_line(std::string line);

    /// Set when writing to the server's input failed: the server is no longer shared.
    std::atomic<bool> input_failed{false};

private:
    mutable std::mutex status_lock_;
    LspServerStatus status_ = LspServerStatus::running;
    mutable std::mutex error_lock_;
    std::optional<std::string> last_error_;
    mutable std::mutex tail_lock_;
    std::deque<std::string> tail_;
};

struct LspServerEntry {
    std::string server_id;
    std::string session_key;
    std::string spec_id;
    std::string language;
    std::string command;
    std::string root_uri;
    LspAcquireRequest request;
    std::optional<std::string> environment_identity;
    std::shared_ptr<ServerShared> shared;
    std::atomic<std::uint32_t> ref_count{1};
    /// Framed messages for the writer task, and the input they go into (see ServerInput).
    std::optional<OutgoingQueue::Sender> outgoing;
    std::shared_ptr<ServerInput> input;
    /// Only the caller that removed the entry from the servers table touches the child.
    std::unique_ptr<runtime::ChildProcess> child;
    runtime::TaskHandle reader_task;
    runtime::TaskHandle writer_task;
    runtime::TaskHandle stderr_task;
    std::uint32_t restart_count = 0;
    LspResolutionSource resolution_source = LspResolutionSource::path;

    /// The record the commands return; takes the shared values one after another.
    LspServerInfo snapshot() const;
};

/// The manager's tables, shared with every server's reader and writer.
struct ServerTables {
    runtime::ShardedMap<std::string, std::shared_ptr<LspServerEntry>> servers;
    runtime::ShardedMap<std::string, std::string> sessions;
    /// Orders the steps that decide whether a server is shared, kept or removed: acquire's lookup
    /// and start, release's count test, stop's removal, and the end of a server's output. Held
    /// only for synchronous steps.
    std::mutex registry;
    /// Set under `registry` when the application quits: no server starts after the stop of all.
    bool closed = false;
};

}  // namespace zarvo::lsp
