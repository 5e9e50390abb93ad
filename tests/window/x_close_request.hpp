#pragma once
// Pressing a window's close button as a window manager reports it: no window manager runs on the
// tests' X server, so the test sends the client message one would.

#include <string>

namespace zarvo::testing {

/// Sends the top-level `window` on the X display `display` a WM_PROTOCOLS client message naming
/// WM_DELETE_WINDOW, and returns once the X server has it.
void request_close(const std::string& display, unsigned long window);

}  // namespace zarvo::testing
