/*
 * Formats stage lines for standard error: startup_mark reads the clock and hands its time to
 * startup_mark_at, which does the printing.
 */
#include "host/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace zarvo::host {

bool startup_trace_enabled() {
    // Set on the first call, even with threads racing; later environment changes go unseen.
    static const bool enabled = [] {
        const char* value = std::getenv("ZARVO_STARTUP_TRACE");
        return value && *value && std::string_view(value) != "0";
    }();
    return enabled;
}

void startup_mark_at(std::string_view stage, double epoch_ms) {
    if (!startup_trace_enabled()) return;
    // The precision bounds the read, since a string_view need not end in a null.
    std::fprintf(stderr, "zarvo-startup %.3f %.*s\n", epoch_ms, static_cast<int>(stage.size()), stage.data());
}

void startup_mark(std::string_view stage) {
    if (!startup_trace_enabled()) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    startup_mark_at(stage, std::chrono::duration<double, std::milli>(now).count());
}

}  // namespace zarvo::host
