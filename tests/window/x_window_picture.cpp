/*
 * Counts the distinct pixel values in the part of the screen that a window occupies, over a
 * display connection opened and closed within the one call.
 */
#include "x_window_picture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <stdexcept>
#include <unordered_set>

namespace zarvo::testing {

std::size_t colours_shown(const std::string& display_name, unsigned long window, int skip_top) {
    // The deleter closes the connection on every way out, the throws below included.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()), XCloseDisplay);
    if (!display) throw std::runtime_error("cannot open X display " + display_name);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), window, &attributes))
        throw std::runtime_error("window " + std::to_string(window) + " is gone");
    // A window 600 pixels high with `skip_top` 40 leaves 560 rows; one no higher than `skip_top`
    // answers 0 here, before a height of zero or less could be cast to unsigned.
    const int height = attributes.height - skip_top;
    if (height <= 0 || attributes.width <= 0) return 0;
    // Read from the screen, not the window: the view paints through GL, whose frames the
    // window's own contents do not hold.
    const Window root = DefaultRootWindow(display.get());
    int x = 0;
    int y = 0;
    Window child = 0;
    // The image is read in root coordinates, so the window's point (0, skip_top) is mapped to them
    // first.
    XTranslateCoordinates(display.get(), window, root, 0, skip_top, &x, &y, &child);
    XImage* image = XGetImage(display.get(), root, x, y, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the pixels of window " + std::to_string(window));
    std::unordered_set<unsigned long> colours;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < attributes.width; ++x) colours.insert(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return colours.size();
}

}  // namespace zarvo::testing
