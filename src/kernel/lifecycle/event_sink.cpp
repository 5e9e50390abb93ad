#include "kernel/lifecycle/event_sink.hpp"

namespace zarvo::kernel {
namespace {

class AppEventSink final : public KernelEventSink {
public:
    explicit AppEventSink(ipc::App& app) : app_(app) {}
    // The host queues the serialised event, so a slow page never holds up a listener.
    void emit(KernelFrontendEvent event) override { (void)ipc::emit_event(app_, KernelEvent{std::move(event)}); }

private:
    ipc::App& app_;
};

}  // namespace

std::shared_ptr<KernelEventSink> make_app_event_sink(ipc::App& app) { return std::make_shared<AppEventSink>(app); }

}  // namespace zarvo::kernel
