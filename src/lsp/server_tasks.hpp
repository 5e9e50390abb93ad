#pragma once
// The three tasks that serve one server: the writer frames queued messages onto its input, the
// reader relays its framed output as events and handles its end, the stderr tail keeps its last lines.

#include "ipc/app.hpp"
#include "lsp/server_entry.hpp"
#include "runtime/pipe_stream.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace zarvo::lsp {

/// Where a server stands in the tables, for the tasks that may have to unregister it.
struct ServerIdentity {
    std::shared_ptr<ServerTables> tables;
    std::string server_id;
    std::string session_key;
};

/// Writes the framed messages queued behind `direct`'s writes, until the queue is closed and drained
/// or a write fails; a failed write records "write failed: {}", marks the server's input failed and
/// stops sharing the server. However it ends, `direct` is closed with the pipe.
boost::asio::awaitable<void> stdin_writer_task(OutgoingQueue::Receiver queue, runtime::PipeWriter input,
                                               std::shared_ptr<ServerInput> direct, ServerIdentity identity,
                                               std::shared_ptr<ServerShared> shared);

/// Emits "lsp-server-message" per body; at the end marks the server crashed, unregisters it when it
/// is still its session's server, and emits "lsp-server-stopped".
boost::asio::awaitable<void> stdout_reader_task(ipc::App& app, ServerIdentity identity,
                                                std::shared_ptr<ServerShared> shared, runtime::PipeReader output);

/// Keeps the last lines of the server's standard error; bytes that are not UTF-8 are kept with
/// replacement characters, so the pipe is always drained.
boost::asio::awaitable<void> stderr_tail_task(runtime::PipeReader errors, std::shared_ptr<ServerShared> shared);

}  // namespace zarvo::lsp
