#pragma once
// What a window shows on the X server, read back from the screen as a person would look at it
// (no compositing manager runs under the test's X server, and no window covers another).

#include <cstddef>
#include <string>

namespace zarvo::testing {

/// How many different colours window `window` on the X display `display` shows below its top
/// `skip_top` pixels (past a title bar drawn in the window): a blank area shows one.
std::size_t colours_shown(const std::string& display, unsigned long window, int skip_top);

}  // namespace zarvo::testing
