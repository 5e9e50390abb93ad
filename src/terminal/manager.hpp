#pragma once
// The application-wide owner of terminal sessions behind the five terminal commands.
#include "runtime/sharded_map.hpp"
#include "terminal/types.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::terminal {

class EventGate;
class ShellProcess;
class ReaderFinished;
struct TerminalSession;

/// Runs shells on pseudo-terminals, one session per terminal tab, each with a detached thread
/// that turns the shell's output into "output" events and its end into one "exited" event.
/// Failures are thrown as `TerminalError`. Methods may be called from any thread.
class TerminalManager {
public:
    explicit TerminalManager(TerminalEventSink sink);
    /// Shuts every session down (see shutdown_all).
    ~TerminalManager();
    TerminalManager(const TerminalManager&) = delete;
    TerminalManager& operator=(const TerminalManager&) = delete;

    /// "spawn_terminal": starts the shell on a new `rows` x `cols` PTY. Throws SpawnFailed; a
    /// failed spawn leaves no entry, thread, process or event behind.
    TerminalInfo spawn(const std::optional<std::string>& shell, const std::optional<std::string>& cwd,
                       std::uint16_t cols, std::uint16_t rows);
    /// "write_terminal": the bytes of `data` unchanged, without blocking (see PtyWriter).
    /// Throws NotFound (details: the id as sent) or Io.
    void write(const std::string& session_id, std::string_view data);
    /// "resize_terminal". Throws NotFound or Io.
    void resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows);
    /// "kill_terminal": forgets the session and sends its shell SIGHUP, and once more if it is still
    /// running 300 ms later; never fails. Output the shell still produces is sent, then "exited".
    void kill(const std::string& session_id) noexcept;
    /// "list_terminals", in no particular order.
    std::vector<TerminalInfo> list() const;

    /// For application quit: hangs up every shell (also those already killed but still running),
    /// hangs up again those slow to go, kills those still running after about 3 s, and closes the
    /// event sink: once this returns no event is delivered any more and spawn answers SpawnFailed.
    void shutdown_all() noexcept;

private:
    struct RunningShell {
        std::shared_ptr<ShellProcess> child;
        std::shared_ptr<ReaderFinished> finished;
    };

    std::shared_ptr<EventGate> events_;
    std::shared_ptr<runtime::ShardedMap<std::string, std::shared_ptr<TerminalSession>>> sessions_;
    std::mutex running_mutex_;
    std::vector<RunningShell> running_;  // every started shell whose reader has not finished
    bool shut_down_ = false;
};

}  // namespace zarvo::terminal
