#pragma once
// LspManager: the managed state that owns the language servers, shares one server among the
// editors asking for the same session key, counts its holders, restarts and stops it.

#include "ipc/app.hpp"
#include "lsp/server_entry.hpp"
#include "lsp/types.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <optional>
#include <vector>

namespace zarvo::lsp {

class LspManager {
public:
    LspManager() : tables_(std::make_shared<ServerTables>()) {}

    /// Resolves the request and shares the live server of its session key (its count raised by 1),
    /// or starts a new one. Concurrent acquires of one key start one process. Throws LspError.
    LspServerInfo acquire(ipc::App& app, const std::filesystem::path& data_dir, const LspSettings& settings,
                          const LspAcquireRequest& request);
    /// Lowers the count, or stops the server when it is the last holder. Throws LspError (NotFound).
    boost::asio::awaitable<void> release(std::string server_id);
    /// Stops the server and starts its request again, resolved anew, under a new id with the same
    /// count and one more restart. Throws LspError.
    boost::asio::awaitable<LspServerInfo> restart(ipc::App& app, std::filesystem::path data_dir, LspSettings settings,
                                                  std::string server_id);
    /// Unregisters the server whatever its count, gives its process one second to exit, else kills
    /// it, and ends its tasks. Throws LspError (NotFound).
    boost::asio::awaitable<void> stop(std::string server_id);
    /// Writes one message into the server's input during the call when nothing waits before it;
    /// else queues it behind them, waiting while the queue is full. Empty when the message is
    /// already in the pipe, else that wait. Throws LspError (NotFound; SendFailed from the wait).
    std::optional<boost::asio::awaitable<void>> send_now(std::string server_id, std::string message);
    /// `send_now` as one task.
    boost::asio::awaitable<void> send(std::string server_id, std::string message);
    /// Snapshots of every registered server, in table order.
    std::vector<LspServerInfo> list() const;

    /// Stops every server, waiting at most `patience`; for the application's shutdown. No server
    /// starts from then on: acquire and restart fail with SpawnFailed.
    void stop_all(const boost::asio::any_io_executor& executor, std::chrono::milliseconds patience);

private:
    std::shared_ptr<LspServerEntry> spawn_server(ipc::App& app, const LspAcquireRequest& request,
                                                 const LspServerResolution& resolution, const std::string& session_key,
                                                 const std::string& path_env, std::uint32_t restart_count,
                                                 std::uint32_t ref_count);
    /// The live server of a session, its holders counted up by `holders`; none when the session
    /// has no server or its input failed. The registry lock is held.
    std::optional<LspServerInfo> join_locked(const std::string& session_key, std::uint32_t holders);
    /// Resolves a stopped server's request again and starts it under a new id.
    LspServerInfo respawn(ipc::App& app, const std::filesystem::path& data_dir, const LspSettings& settings,
                          const LspAcquireRequest& request, std::uint32_t restart_count, std::uint32_t ref_count);
    /// Takes the server out of both tables (the session key only while it still names this server).
    std::shared_ptr<LspServerEntry> detach_locked(const std::string& server_id);
    /// detach_locked under the registry lock.
    std::shared_ptr<LspServerEntry> detach(const std::string& server_id);
    static boost::asio::awaitable<void> finish_stop(std::shared_ptr<LspServerEntry> entry);

    std::shared_ptr<ServerTables> tables_;
};

/// The PATH of the application's `ResolvedEnv`, or an empty text when none is managed.
std::string resolved_path_env(ipc::App& app);

/// The environment a server starts with: ours, with PATH (and VIRTUAL_ENV for a Python virtual
/// environment) set as the request asks; none when nothing is to be changed.
std::optional<std::vector<std::string>> server_environment(const LspAcquireRequest& request,
                                                           const std::string& path_env);

}  // namespace zarvo::lsp
