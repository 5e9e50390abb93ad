#pragma once
// The pool that runs blocking work (file calls, searches, table parsing, the updater's transfers).
// It grows a thread whenever every thread it has is busy, up to its limit, and lets a thread go
// after it has been idle a while: a fixed pool as large as the machine has cores lets two slow jobs
// on a two-core machine hold up every file call behind them, a save included.
#include "runtime/thread.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace zarvo::runtime {

class BlockingPool {
public:
    // max_threads of 0 means 512; an idle thread ends after keep_alive.
    explicit BlockingPool(std::size_t max_threads = 0, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Stops and joins.
    ~BlockingPool();

    // Runs fn on a thread of the pool, a new one when none is idle and the limit allows; after
    // stop() fn is dropped without running. An exception leaving fn is dropped.
    template <typename Fn>
    void post(Fn fn) {
        enqueue(std::make_unique<detail::ThreadBodyOf<Fn>>(std::move(fn)));
    }

    // Drops the jobs not yet started; every thread ends once its current job has.
    void stop();
    // Waits for every thread to end: after stop(), or, without it, once the threads have all been
    // idle for the keep-alive time.
    void join();

    // How many threads the pool has now.
    std::size_t thread_count() const;

private:
    using Job = std::unique_ptr<detail::ThreadBody>;
    using Threads = std::list<Thread>;

    void enqueue(Job job);
    void run(Threads::iterator self);
    // Joins the threads that ended on their own; called without the lock held.
    void reap();

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    mutable std::mutex mu_;
    std::condition_variable work_ready_;
    // Signalled when a thread goes idle or ends.
    std::condition_variable settled_;
    std::deque<Job> jobs_;
    Threads threads_;
    Threads ended_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace zarvo::runtime
