#include "terminal/event_gate.hpp"

#include <mutex>

namespace zarvo::terminal {

void EventGate::emit(TerminalFrontendEvent event) noexcept {
    std::shared_lock lock(mutex_);
    if (!sink_) return;
    try {
        sink_(std::move(event));
    } catch (...) {
        // A notice that cannot be delivered is dropped; the reader goes on.
    }
}

void EventGate::close() noexcept {
    TerminalEventSink released;
    {
        std::unique_lock lock(mutex_);
        released.swap(sink_);
    }
}

}  // namespace zarvo::terminal
