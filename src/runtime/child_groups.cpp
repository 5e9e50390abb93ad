/*
 * Keeps a locked set of process groups that close() kills together. One mutex covers the closed
 * flag and the set, so a group is either recorded before closing and killed there, or refused and
 * killed in adopt().
 */
#include "runtime/child_groups.hpp"

#include <signal.h>

namespace zarvo::runtime {

bool ChildGroups::adopt(pid_t group) {
    std::lock_guard guard(lock_);
    if (closed_) {
        ::kill(-group, SIGKILL);
        return false;
    }
    groups_.insert(group);
    return true;
}

void ChildGroups::forget(pid_t group) {
    std::lock_guard guard(lock_);
    groups_.erase(group);
}

void ChildGroups::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    // Their leaders are not reaped before they are forgotten, so each number still names its group.
    for (pid_t group : groups_) ::kill(-group, SIGKILL);
    groups_.clear();
}

bool ChildGroups::closed() {
    std::lock_guard guard(lock_);
    return closed_;
}

RecordedGroup::RecordedGroup(ChildGroups* groups, pid_t group) : groups_(groups), group_(group) {
    // A refused group is not recorded, so let_go() has nothing to forget.
    if (groups_ && !groups_->adopt(group_)) groups_ = nullptr;
}

void RecordedGroup::let_go() {
    if (groups_) groups_->forget(group_);
    groups_ = nullptr;
}

}  // namespace zarvo::runtime
