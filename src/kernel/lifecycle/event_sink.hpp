#pragma once
// Where a session's events go: the frontend in the application, a recorder in tests.

#include "ipc/events.hpp"
#include "kernel/types/events.hpp"

#include <memory>

namespace zarvo::ipc {
template <>
struct EventName<kernel::KernelEvent> {
    static constexpr std::string_view value = "kernel-event";
};
}  // namespace zarvo::ipc

namespace zarvo::kernel {

/// The emitter of one session's events, shared by its actor and listeners and called from several
/// threads at once. Emitting never blocks on the frontend and never fails for the caller.
class KernelEventSink {
public:
    virtual ~KernelEventSink() = default;
    virtual void emit(KernelFrontendEvent event) = 0;
};

/// Emits each event as "kernel-event" {event} to every web view of the application.
std::shared_ptr<KernelEventSink> make_app_event_sink(ipc::App& app);

}  // namespace zarvo::kernel
