#include "runtime/async_mutex.hpp"

#include "runtime/runtime_detail.hpp"

#include <mutex>

namespace zarvo::runtime {

namespace asio = boost::asio;

struct AsyncMutex::State {
    // A task parked in lock(); being woken means the lock is already its own.
    struct Node {
        detail::WakeSignal signal;
    };

    // Hands the lock to the oldest waiter, or frees it.
    static void release_to_next(const std::shared_ptr<State>& self) {
        std::shared_ptr<Node> next;
        {
            std::lock_guard lock(self->mu);
            if (self->waiters.empty()) {
                self->locked = false;
                return;
            }
            next = std::move(self->waiters.front());
            self->waiters.pop_front();
        }
        next->signal.fire();
    }

    // Takes the lock if it is free, else parks node; true when the lock was taken.
    bool lock_or_park(const std::shared_ptr<Node>& node) {
        std::lock_guard lock(mu);
        if (!locked) return locked = true;
        waiters.push_back(node);
        return false;
    }

    std::mutex mu;
    bool locked = false;
    std::list<std::shared_ptr<Node>> waiters;
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::move(other.state_);
    }
    return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
    if (auto st = std::move(state_)) State::release_to_next(st);
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}
AsyncMutex::~AsyncMutex() = default;

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_->mu);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return Guard(state_);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    auto st = state_;
    auto node = std::make_shared<State::Node>();
    if (st->lock_or_park(node)) co_return Guard(st);
    const auto wake = co_await detail::await_wake(st->mu, st->waiters, node);
    switch (wake) {
    case detail::Wake::woken: co_return Guard(st);
    case detail::Wake::woken_after_cancel:
        // The lock was handed over as the wait was cancelled: pass it straight on.
        State::release_to_next(st);
        break;
    case detail::Wake::withdrawn: break;
    }
    detail::throw_aborted();
}

}  // namespace zarvo::runtime
