#pragma once
// Private building blocks of the runtime primitives: the one-shot wake-up that every parked wait
// uses, and the withdrawal of a cancelled wait from its owner's wait list.
#include <boost/asio.hpp>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace zarvo::runtime::detail {

namespace asio = boost::asio;

// Whether a parked wait ends when the awaiting coroutine is cancelled.
enum class Cancellation { honoured, ignored };

// A parked waiter's own one-shot wake-up. fire() may come from any thread, before or during the
// wait, and is kept until the wait takes it. The waiting coroutine is always resumed through its
// own executor, never on the firing thread's stack, and holds no part of that executor's context
// once it is woken, so the signal may outlive the context. One wait per signal.
class WakeSignal {
public:
    WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal();

    void fire();
    // True once fired; false when the wait was cancelled first (only with Cancellation::honoured).
    // Like every asynchronous operation, it throws operation_aborted when the coroutine was already
    // cancelled before the wait began, unless the coroutine turned throw_if_cancelled off.
    asio::awaitable<bool> wait(Cancellation cancellation = Cancellation::honoured);
    // Instead of a wait: runs fn on the thread that fires, or here when already fired. For a waker
    // whose answer needs no task, so that no worker is woken to pass it on.
    void on_fire(std::function<void()> fn);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// How a parked wait ended.
enum class Wake {
    woken,               // woken; its owner settled the outcome
    woken_after_cancel,  // cancelled, but woken first: the outcome is settled all the same
    withdrawn,           // cancelled and taken back out of its wait list; nothing happened
};

// Removes node from list if it is still there; true when it was (the caller then owns it).
template <typename Node>
bool unlink(std::list<std::shared_ptr<Node>>& list, const std::shared_ptr<Node>& node) {
    auto it = std::find(list.begin(), list.end(), node);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Waits until node, parked in list under mu, is woken; a cancelled wait withdraws node from list
// unless a waker got to it first. A waker always takes node out of list under mu before firing.
template <typename Node>
asio::awaitable<Wake> await_wake(std::mutex& mu, std::list<std::shared_ptr<Node>>& list,
                                 const std::shared_ptr<Node>& node) {
    bool woken = false;
    try {
        woken = co_await node->signal.wait();
    } catch (const boost::system::system_error&) {
        // Cancelled before the wait even began: settled below like any other cancellation.
    }
    if (woken) co_return Wake::woken;
    bool withdrawn = false;
    {
        std::lock_guard lock(mu);
        withdrawn = unlink(list, node);
    }
    co_return withdrawn ? Wake::withdrawn : Wake::woken_after_cancel;
}

[[noreturn]] inline void throw_aborted() { throw boost::system::system_error(asio::error::operation_aborted); }

}  // namespace zarvo::runtime::detail
