#pragma once
// The process groups of children that run for as long as their work takes (an install, a kernel
// that is still starting), so that quitting can end them with everything they started instead of
// waiting for them.

#include <sys/types.h>

#include <mutex>
#include <set>

namespace zarvo::runtime {

class ChildGroups {
public:
    /// Records the group of a child that has just started and leads it. Once closed, the group is
    /// killed at once instead and false returned.
    bool adopt(pid_t group);
    /// Forgets a group before its leader is reaped: once reaped, its number may name another group.
    void forget(pid_t group);
    /// Kills every recorded group and refuses those adopted later: quitting. Safe to call again.
    void close();
    /// Whether close has been called: a group recorded here may have been killed by it.
    bool closed();

private:
    std::mutex lock_;
    std::set<pid_t> groups_;
    bool closed_ = false;
};

/// A child's group kept in a `ChildGroups` for as long as this lives or until let_go. Declared
/// after the child, it lets the group go before a dropped child is reaped; a child reaped otherwise
/// is let go first.
class RecordedGroup {
public:
    /// Records `group` in `groups`; with none, records nothing. Closed groups kill it at once.
    RecordedGroup(ChildGroups* groups, pid_t group);
    RecordedGroup(const RecordedGroup&) = delete;
    RecordedGroup& operator=(const RecordedGroup&) = delete;
    ~RecordedGroup() { let_go(); }
    void let_go();

private:
    ChildGroups* groups_;
    pid_t group_;
};

}  // namespace zarvo::runtime
