#pragma once
// The window's icon, made for this product (scripts/make_icons.py draws it) and linked into the
// program from app/icons, so the window never looks for a file at run time.

#include <cstdint>
#include <span>
#include <vector>

namespace zarvo::host {

/// One size of the icon: its edge in pixels and its PNG file.
struct WindowIcon {
    int size = 0;
    std::span<const std::uint8_t> png;
};

/// The icon at 32, 128 and 256 pixels ("icons/32x32.png", "icons/128x128.png",
/// "icons/128x128@2x.png"), smallest first; the window manager picks the size it shows.
std::vector<WindowIcon> window_icons();

}  // namespace zarvo::host
