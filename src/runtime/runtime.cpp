#include "runtime/runtime.hpp"

#include <algorithm>

namespace zarvo::runtime {

namespace {
std::size_t pool_size(std::size_t wanted) {
  if (wanted > 0) return wanted;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads) : blocking_(pool_size(blocking_threads)) {
  const auto n = pool_size(worker_threads);
  workers_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) workers_.push_back(std::make_unique<Worker>());
  // Every context exists before the first thread starts: a worker may hand work to any of them.
  for (auto& worker : workers_) {
    worker->thread = std::thread([this, &context = worker->context] { run_worker(context); });
  }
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
  for (auto& worker : workers_) {
    worker->work.reset();
    worker->context.stop();
  }
  blocking_.stop();
}

void Runtime::join() {
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  blocking_.join();
  std::lock_guard lock(error_mu_);
  if (auto error = std::exchange(first_error_, nullptr)) std::rethrow_exception(error);
}

}  // namespace zarvo::runtime
