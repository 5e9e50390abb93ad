#pragma once
// The table of live sessions; every access to it goes through here.
#include "terminal/session.hpp"

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarvo::terminal {

/// Shared by the manager and every reader thread. Lookups copy the entry out and let go of the
/// lock, so no I/O ever runs under it, and removed sessions are dropped after it is released.
class SessionTable {
public:
    void insert(std::shared_ptr<TerminalSession> session);
    std::shared_ptr<TerminalSession> find(const std::string& session_id) const;
    std::shared_ptr<TerminalSession> remove(const std::string& session_id);
    std::vector<std::shared_ptr<TerminalSession>> remove_all();
    std::vector<TerminalInfo> infos() const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<TerminalSession>> sessions_;
};

}  // namespace zarvo::terminal
