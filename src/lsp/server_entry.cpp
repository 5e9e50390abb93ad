/*
 * Holds the state that a server's tasks update while commands read it, and copies it into the
 * record that commands return. Getters return copies made under the lock, so no caller keeps a
 * reference into guarded data.
 */
#include "lsp/server_entry.hpp"

namespace zarvo::lsp {

LspServerStatus ServerShared::status() const {
    std::lock_guard guard(status_lock_);
    return status_;
}

void ServerShared::set_status(LspServerStatus status) {
    std::lock_guard guard(status_lock_);
    status_ = status;
}

std::optional<std::string> ServerShared::last_error() const {
    std::lock_guard guard(error_lock_);
    return last_error_;
}

void ServerShared::set_last_error(std::string text) {
    std::lock_guard guard(error_lock_);
    last_error_ = std::move(text);
}

std::vector<std::string> ServerShared::stderr_tail() const {
    std::lock_guard guard(tail_lock_);
    return {tail_.begin(), tail_.end()};
}

void ServerShared::push_stderr_line(std::string line) {
    std::lock_guard guard(tail_lock_);
    // Appending comes before trimming, so the 101st line pushes out the first and the newest 100
    // remain.
    tail_.push_back(std::move(line));
    while (tail_.size() > stderr_tail_lines) tail_.pop_front();
}

LspServerInfo LspServerEntry::snapshot() const {
    LspServerInfo info;
    info.server_id = server_id;
    info.session_key = session_key;
    info.spec_id = spec_id;
    info.language = language;
    info.command = command;
    info.root_uri = root_uri;
    info.environment_identity = environment_identity;
    info.resolution_source = resolution_source;
    // Each of these three calls locks separately, so a task may change a value between them.
    info.status = shared->status();
    info.last_error = shared->last_error();
    info.stderr_tail = shared->stderr_tail();
    info.restart_count = restart_count;
    // Atomic because list takes snapshots without the registry lock that acquire and release hold
    // while changing the count.
    info.ref_count = ref_count.load();
    return info;
}

}  // namespace zarvo::lsp
