#pragma once
// AsyncMutex: a lock of the async runtime that may be held across waits, granted in FIFO order.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace zarvo::runtime {

class AsyncMutex {
    struct State;

public:
    // Proof of ownership; the lock is released when the guard is destroyed or unlock() is called.
    class Guard {
    public:
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        // Releases the lock early; the next waiter in line gets it.
        void unlock();
        bool owns_lock() const { return state_ != nullptr; }

    private:
        friend class AsyncMutex;
        Guard() = default;
        explicit Guard(std::shared_ptr<State> st) : state_(std::move(st)) {}
        std::shared_ptr<State> state_;
    };

    AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;
    ~AsyncMutex();

    // Waits for the lock behind every earlier waiter. A cancelled wait throws operation_aborted and
    // never receives the lock afterwards.
    boost::asio::awaitable<Guard> lock();

    // The lock if it is free and nobody waits for it, without waiting.
    std::optional<Guard> try_lock();

private:
    std::shared_ptr<State> state_;
};

}  // namespace zarvo::runtime
