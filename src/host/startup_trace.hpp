#pragma once
// An opt-in trace of the window's start-up: with ZARVO_STARTUP_TRACE set (to anything but "" or
// "0"), each stage writes one line to standard error:
//   zarvo-startup <wall clock in ms since the epoch, 3 decimals> <stage>
// Wall-clock time, because the page reports its own stages against `performance.timeOrigin`
// (the same clock) and a benchmark that started the process compares against its own clock.
// Off, a stage costs one test of a flag read once.

#include <string_view>

namespace zarvo::host {

/// Whether the trace is on for this process.
bool startup_trace_enabled();

/// Writes the line for `stage`, stamped now, when the trace is on.
void startup_mark(std::string_view stage);

/// Writes the line for `stage` stamped `epoch_ms` (a time reported by the page), when the trace is on.
void startup_mark_at(std::string_view stage, double epoch_ms);

}  // namespace zarvo::host
