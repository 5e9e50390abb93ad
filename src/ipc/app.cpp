#include "ipc/app.hpp"

namespace zarvo::ipc {

void App::on_shutdown(std::function<void()> step) {
    std::lock_guard guard(shutdown_lock_);
    shutdown_steps_.push_back(std::move(step));
}

void App::shutdown() {
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard guard(shutdown_lock_);
        steps.swap(shutdown_steps_);
    }
    for (auto& step : steps) step();
    closed_.store(true, std::memory_order_release);
}

}  // namespace zarvo::ipc
