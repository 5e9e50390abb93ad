#pragma once
// The requests waiting for a shell reply, by message id. The shell listener removes and fills
// them; when the connection to the kernel ends, every one still waiting fails at once with that
// end's reason instead of waiting out its deadline.

#include "kernel/client/message.hpp"
#include "runtime/reply_slot.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zarvo::kernel {

class PendingReplies {
public:
    /// Parks the slot of a request under its message id. Once the replies have failed, the slot is
    /// closed at once, so its request learns the failure instead of waiting for a reply.
    void park(std::string msg_id, runtime::ReplySender<JupyterMessage> slot);
    /// Takes the slot out; none when it was never parked, was taken already, or the replies failed.
    std::optional<runtime::ReplySender<JupyterMessage>> remove(const std::string& msg_id);
    /// Closes every parked slot and every later one, keeping the first reason given.
    void fail_all(std::string reason);
    /// The reason the replies failed, none while they can still come.
    std::optional<std::string> failure() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, runtime::ReplySender<JupyterMessage>> slots_;
    std::optional<std::string> failure_;
};

}  // namespace zarvo::kernel
