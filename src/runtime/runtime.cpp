#include "runtime/runtime.hpp"

#include <algorithm>

namespace zarvo::runtime {

namespace {
std::size_t pool_size(std::size_t wanted) {
    if (wanted > 0) return wanted;
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads) : blocking_(blocking_threads) {
    const auto n = pool_size(worker_threads);
    workers_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) workers_.push_back(std::make_unique<Worker>());
    // Every context exists before the first thread starts: a worker may hand work to any of them.
    for (auto& worker : workers_) start_worker(*worker);
}

void Runtime::start_worker(Worker& worker) {
    worker.thread = std::thread([this, &context = worker.context] { run_worker(context); });
}

Runtime::~Runtime() {
    stop();
    try {
        join();
    } catch (...) {
        // Already reported to whoever called join(); a destructor must not throw.
    }
}

asio::io_context& Runtime::context() {
    for (auto& worker : workers_) {
        if (worker->context.get_executor().running_in_this_thread()) return worker->context;
    }
    return workers_[next_worker_.fetch_add(1, std::memory_order_relaxed) % workers_.size()]->context;
}

void Runtime::run_worker(asio::io_context& context) {
    for (;;) {
        try {
            context.run();
            return;
        } catch (...) {
            // One failing handler must not take the pool down: keep serving, remember the first.
            std::lock_guard lock(error_mu_);
            if (!first_error_) first_error_ = std::current_exception();
        }
    }
}

void Runtime::shutdown() {
    for (auto& worker : workers_) worker->work.reset();
}

void Runtime::stop() {
    stopped_.store(true);
    for (auto& worker : workers_) {
        worker->work.reset();
        worker->context.stop();
    }
    blocking_.stop();
}

bool Runtime::handed_late_work() {
    bool handed = false;
    for (auto& worker : workers_) {
        worker->context.restart();
        try {
            // A context with nothing to run and no operation pending stops again at once.
            if (worker->context.poll_one() > 0 || !worker->context.stopped()) handed = true;
        } catch (...) {
            handed = true;
            std::lock_guard lock(error_mu_);
            if (!first_error_) first_error_ = std::current_exception();
        }
    }
    return handed;
}

void Runtime::join() {
    for (;;) {
        for (auto& worker : workers_) {
            if (worker->thread.joinable()) worker->thread.join();
        }
        // Each worker returns once its own context has nothing left, but a task still running on
        // another may hand it more afterwards (a stop that resumes on the strand its session started
        // on): that work would never run, and whatever it holds would be freed only with the runtime,
        // after the application it refers to. So the workers run again until a look at every context,
        // with no worker running, finds nothing.
        if (stopped_.load() || !handed_late_work()) break;
        for (auto& worker : workers_) start_worker(*worker);
    }
    blocking_.join();
    std::lock_guard lock(error_mu_);
    if (auto error = std::exchange(first_error_, nullptr)) std::rethrow_exception(error);
}

}  // namespace zarvo::runtime
