#include "kernel/client/pending_replies.hpp"

namespace zarvo::kernel {

void PendingReplies::park(std::string msg_id, runtime::ReplySender<JupyterMessage> slot) {
    std::lock_guard lock(mutex_);
    // Dropped here, a slot tells its receiver that no reply will come.
    if (failure_) return;
    slots_.insert_or_assign(std::move(msg_id), std::move(slot));
}

std::optional<runtime::ReplySender<JupyterMessage>> PendingReplies::remove(const std::string& msg_id) {
    std::lock_guard lock(mutex_);
    auto node = slots_.extract(msg_id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void PendingReplies::fail_all(std::string reason) {
    std::unordered_map<std::string, runtime::ReplySender<JupyterMessage>> failing;
    {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(reason);
        failing.swap(slots_);
    }
    // The slots close as they are dropped, outside the lock: their receivers resume on their own executors.
}

std::optional<std::string> PendingReplies::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace zarvo::kernel
