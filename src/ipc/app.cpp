#include "ipc/app.hpp"

namespace zarvo::ipc {

void App::on_shutdown(std::function<void()> step) {
    std::lock_guard guard(shutdown_lock_);
    shutdown_steps_.push_back(std::move(step));
}

void App::on_quit_begun(std::function<void()> step) {
    std::lock_guard guard(shutdown_lock_);
    quit_begun_steps_.push_back(std::move(step));
}

namespace {

// Taken out under the lock and run outside it: a step may take time, and must not hold a
// registration made meanwhile.
void run_once(std::mutex& lock, std::vector<std::function<void()>>& registered) {
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard guard(lock);
        steps.swap(registered);
    }
    for (auto& step : steps) step();
}

}  // namespace

void App::begin_quit() { run_once(shutdown_lock_, quit_begun_steps_); }

void App::shutdown() {
    begin_quit();
    run_once(shutdown_lock_, shutdown_steps_);
    closed_.store(true, std::memory_order_release);
}

}  // namespace zarvo::ipc
