/*
 * Keeps the live sessions in a map under a reader-writer lock: lookups and listings share it,
 * changes take it alone. Sessions leave the table as shared pointers, so callers work on them, and
 * may destroy them, after the lock is gone.
 */
#include "terminal/session_table.hpp"

#include <mutex>

namespace zarvo::terminal {

void SessionTable::insert(std::shared_ptr<TerminalSession> session) {
    std::unique_lock lock(mutex_);
    auto id = session->info.session_id;
    // An id already in the map keeps its old session, because emplace does not overwrite.
    sessions_.emplace(std::move(id), std::move(session));
}

std::shared_ptr<TerminalSession> SessionTable::find(const std::string& session_id) const {
    std::shared_lock lock(mutex_);
    const auto it = sessions_.find(session_id);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<TerminalSession> SessionTable::remove(const std::string& session_id) {
    std::unique_lock lock(mutex_);
    const auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return nullptr;
    // Moved out before the erase, so that erasing cannot run the session's destructor under the
    // lock.
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
}

std::vector<std::shared_ptr<TerminalSession>> SessionTable::remove_all() {
    std::unique_lock lock(mutex_);
    std::vector<std::shared_ptr<TerminalSession>> out;
    out.reserve(sessions_.size());
    for (auto& [id, session] : sessions_) out.push_back(std::move(session));
    sessions_.clear();
    return out;
}

std::vector<TerminalInfo> SessionTable::infos() const {
    std::shared_lock lock(mutex_);
    std::vector<TerminalInfo> out;
    out.reserve(sessions_.size());
    for (const auto& [id, session] : sessions_) out.push_back(session->info);
    return out;
}

}  // namespace zarvo::terminal
