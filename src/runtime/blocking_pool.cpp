#include "runtime/blocking_pool.hpp"

#include <system_error>

namespace zarvo::runtime {

namespace {
constexpr std::size_t default_max_threads = 512;
// Blocking work may parse deeply nested input on its own stack, as on a main thread.
constexpr std::size_t stack_bytes = 8 * 1024 * 1024;
}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads > 0 ? max_threads : default_max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
    stop();
    join();
}

void BlockingPool::enqueue(Job job) {
    reap();
    std::lock_guard lock(mu_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // Each idle thread takes one job; a job more than there are idle threads gets a thread of its own.
    if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
        auto self = threads_.emplace(threads_.end());
        try {
            // The new thread waits for the lock held here, so it finds itself in the list.
            *self = spawn_thread("zarvo-blocking", stack_bytes, [this, self] { run(self); });
        } catch (const std::system_error&) {
            threads_.erase(self);
            // A busy thread will come to the job; with none, nothing ever would.
            if (threads_.empty()) {
                jobs_.pop_back();
                throw;
            }
        }
    }
    work_ready_.notify_one();
}

void BlockingPool::run(Threads::iterator self) {
    std::unique_lock lock(mu_);
    for (;;) {
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job->run();
            } catch (...) {
                // The callers' jobs hand their own exceptions back; nothing else may end the thread.
            }
            job.reset();
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        settled_.notify_all();
        const bool woken = work_ready_.wait_for(lock, keep_alive_, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (!woken) break;
    }
    ended_.splice(ended_.end(), threads_, self);
    settled_.notify_all();
}

void BlockingPool::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    work_ready_.notify_all();
}

void BlockingPool::join() {
    {
        std::unique_lock lock(mu_);
        settled_.wait(lock, [this] { return stopping_ || (jobs_.empty() && idle_ == threads_.size()); });
        stopping_ = true;
        work_ready_.notify_all();
        settled_.wait(lock, [this] { return threads_.empty(); });
    }
    reap();
}

void BlockingPool::reap() {
    Threads ended;
    {
        std::lock_guard lock(mu_);
        ended.swap(ended_);
    }
    // Destroying a Thread joins it; each of these has left the pool's code or is about to.
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mu_);
    return threads_.size();
}

}  // namespace zarvo::runtime
