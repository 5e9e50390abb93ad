#pragma once
#include <pthread.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

namespace zarvo::runtime {

namespace detail {
struct ThreadBody {
    virtual ~ThreadBody() = default;
    virtual void run() = 0;
};
template <class F>
struct ThreadBodyOf final : ThreadBody {
    explicit ThreadBodyOf(F fn) : fn(std::move(fn)) {}
    void run() override { fn(); }
    F fn;
};
pthread_t start_thread(std::string_view name, std::size_t stack_bytes, bool detached, std::unique_ptr<ThreadBody> body);
}  // namespace detail

/// A joinable operating-system thread; destroying it joins a thread still running.
class Thread {
public:
    Thread() = default;
    explicit Thread(pthread_t handle) : handle_(handle), joinable_(true) {}
    Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    /// Whether there is a thread left to join.
    bool joinable() const { return joinable_; }
    /// Waits until the thread ends; does nothing when there is none.
    void join();

private:
    pthread_t handle_{};
    bool joinable_ = false;
};

/// Starts `fn` on a thread named `name` (cut to 15 bytes) with a stack of at least `stack_bytes`.
/// Throws std::system_error when the thread cannot be created; an exception leaving `fn` terminates.
template <class F>
Thread spawn_thread(std::string_view name, std::size_t stack_bytes, F fn) {
    return Thread(
        detail::start_thread(name, stack_bytes, false, std::make_unique<detail::ThreadBodyOf<F>>(std::move(fn))));
}

/// As `spawn_thread`, for a thread that nobody joins.
template <class F>
void spawn_detached_thread(std::string_view name, std::size_t stack_bytes, F fn) {
    detail::start_thread(name, stack_bytes, true, std::make_unique<detail::ThreadBodyOf<F>>(std::move(fn)));
}

}  // namespace zarvo::runtime
