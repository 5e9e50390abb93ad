#pragma once
// One live terminal session as the table holds it.
#include "terminal/pty_pair.hpp"
#include "terminal/pty_spawn.hpp"
#include "terminal/pty_writer.hpp"
#include "terminal/types.hpp"
#include "runtime/sharded_map.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace zarvo::terminal {

/// Set by a reader thread as its very last step, so shutdown can wait for it with a deadline.
class ReaderFinished {
public:
    void mark() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return cv_.wait_until(lock, deadline, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

/// Every handle is shared with the session's reader thread, which outlives the table entry
/// after a kill; dropping the entry therefore never closes anything the reader still uses.
struct TerminalSession {
    TerminalInfo info;  // never changed after creation
    std::shared_ptr<PtyMaster> master;
    std::shared_ptr<PtyWriter> writer;
    std::shared_ptr<ShellProcess> child;
    std::shared_ptr<ReaderFinished> finished;
};

/// The live sessions by id, shared by the manager and every reader thread. Lookups copy the entry
/// out and let go of the shard's lock, so no I/O ever runs under it, and a removed session is
/// dropped after the lock is released.
using SessionTable = runtime::ShardedMap<std::string, std::shared_ptr<TerminalSession>>;

}  // namespace zarvo::terminal
