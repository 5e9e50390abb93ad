#pragma once
// The process groups of children that run for as long as their work takes (an install), so that
// quitting can end them with everything they started instead of waiting for them.

#include <sys/types.h>

#include <mutex>
#include <set>

namespace zarvo::runtime {

class ChildGroups {
public:
    /// Records the group of a child that has just started and leads it. Once closed, the group is
    /// killed at once instead and false returned.
    bool adopt(pid_t group);
    /// Forgets a group whose leader has been reaped: its number may name another group later.
    void forget(pid_t group);
    /// Kills every recorded group and refuses those adopted later: quitting. Safe to call again.
    void close();

private:
    std::mutex lock_;
    std::set<pid_t> groups_;
    bool closed_ = false;
};

}  // namespace zarvo::runtime
