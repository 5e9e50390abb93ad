#pragma once
// Messages for the pages held back while one thread works through a batch of input (a kernel
// connection's readable messages), then handed to each page's queue in one piece. A page's writer
// takes whatever is queued when it wakes; handed over one by one, the first message of a batch
// wakes it and often leaves alone, and every message the page receives costs it a task.

#include <memory>
#include <string>
#include <vector>

namespace zarvo::ipc {

/// Where held messages go when the batch ends: a page's outbound queue.
class HeldTarget {
public:
    virtual ~HeldTarget() = default;
    /// The messages held for this target, in the order they were handed over.
    virtual void post_held(std::vector<std::string> messages) = 0;
};

/// While one lives, what its thread hands to a page is held; when the outermost one on the thread
/// ends, each page receives its held messages in one piece, in order. Nothing waits on a timer:
/// the batch ends when the thread's work on its input does.
class DeliveryBatch {
public:
    DeliveryBatch();
    ~DeliveryBatch();
    DeliveryBatch(const DeliveryBatch&) = delete;
    DeliveryBatch& operator=(const DeliveryBatch&) = delete;

    /// Takes `message` for `target` into this thread's open batch; false, with `message` left as
    /// it was, when no batch is open on this thread.
    static bool hold(const std::shared_ptr<HeldTarget>& target, std::string& message);
    /// Whether a batch is open on this thread.
    static bool open();
};

}  // namespace zarvo::ipc
