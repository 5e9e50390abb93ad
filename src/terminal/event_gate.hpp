#pragma once
// The reader threads' one way out to the application.
#include "terminal/types.hpp"

#include <shared_mutex>

namespace zarvo::terminal {

/// Wraps the event sink so that, once `close` has returned, no emission is running and none will
/// start: reader threads may outlive the manager, the sink's owner may not outlive the manager.
class EventGate {
public:
    explicit EventGate(TerminalEventSink sink) : sink_(std::move(sink)) {}
    /// Delivers `event` unless the gate is closed; whatever the sink throws is dropped.
    void emit(TerminalFrontendEvent event) noexcept;
    void close() noexcept;

private:
    std::shared_mutex mutex_;
    TerminalEventSink sink_;
};

}  // namespace zarvo::terminal
