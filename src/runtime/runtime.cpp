#include "runtime/runtime.hpp"

#include <algorithm>

namespace zarvo::runtime {

namespace {
std::size_t pool_size(std::size_t wanted) {
  if (wanted > 0) return wanted;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads)
    : context_(static_cast<int>(pool_size(worker_threads))),
      work_(asio::make_work_guard(context_)),
      blocking_(pool_size(blocking_threads)) {
  const auto n = pool_size(worker_threads);
  workers_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) workers_.emplace_back([this] { run_worker(); });
}

Runtime::~Runtime() {
  stop();
  try {
    join();
  } catch (...) {
    // Already reported to whoever called join(); a destructor must not throw.
  }
}

void Runtime::run_worker() {
  for (;;) {
    try {
      context_.run();
      return;
    } catch (...) {
      // One failing handler must not take the pool down: keep serving, remember the first.
      std::lock_guard lock(error_mu_);
      if (!first_error_) first_error_ = std::current_exception();
    }
  }
}

void Runtime::shutdown() {
  work_.reset();
}

void Runtime::stop() {
  work_.reset();
  context_.stop();
  blocking_.stop();
}

void Runtime::join() {
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  blocking_.join();
  std::lock_guard lock(error_mu_);
  if (auto error = std::exchange(first_error_, nullptr)) std::rethrow_exception(error);
}

}  // namespace zarvo::runtime
