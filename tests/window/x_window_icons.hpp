#pragma once
// What the X server holds as a program's window icon (`_NET_WM_ICON`), read the way a window
// manager or a task bar reads it.

#include <cstddef>
#include <string>
#include <vector>

namespace zarvo::testing {

/// One picture of the icon property: its size and how many of its pixels are not transparent.
struct WindowManagerIcon {
    unsigned long width = 0;
    unsigned long height = 0;
    std::size_t visible_pixels = 0;

    bool operator==(const WindowManagerIcon&) const = default;
};

/// A top-level window that the program `pid` shows on `display`, with its icon pictures.
struct ShownWindow {
    unsigned long id = 0;
    std::string title;
    std::vector<WindowManagerIcon> icons;
};

/// Every viewable top-level window of process `pid` on the X display `display`: the root's
/// children whose `_NET_WM_PID` is `pid` (with no window manager running, nothing reparents them).
std::vector<ShownWindow> shown_windows(const std::string& display, int pid);

}  // namespace zarvo::testing
