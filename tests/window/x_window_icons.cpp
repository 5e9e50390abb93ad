/*
 * Lists the viewable top-level windows that a given process owns, with their titles and the icons
 * they offer a window manager. The root window's direct children are the candidates, and the
 * process id each one declares decides which are kept. Property reading is separate from icon
 * parsing, so a window without an icon property is still listed, with no icons.
 */
#include "x_window_icons.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace zarvo::testing {
namespace {

/// The values of a 32-bit property of `window` (Xlib hands them over as longs), if it is set.
std::optional<std::vector<unsigned long>> cardinals(Display* display, Window window, Atom property) {
    std::vector<unsigned long> values;
    // Counted in 32-bit units, as the returned count is for format 32, so adding the count resumes
    // exactly where the last chunk ended.
    long offset = 0;
    while (true) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, offset, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                               &left, &data) != Success) {
            return std::nullopt;
        }
        std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
        // An unset property also returns Success, but with type None, so it leaves here as
        // nullopt.
        if (type != XA_CARDINAL || format != 32) return std::nullopt;
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.insert(values.end(), longs, longs + count);
        if (left == 0) return values;
        offset += static_cast<long>(count);
    }
}

std::string title_of(Display* display, Window window) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return {};
    std::string title(name);
    XFree(name);
    return title;
}

/// Splits the property into its pictures: width, height, then width × height ARGB pixels each.
std::vector<WindowManagerIcon> icons_of(const std::vector<unsigned long>& values) {
    std::vector<WindowManagerIcon> icons;
    std::size_t at = 0;
    // Fewer than two values left cannot hold a width and height, so the loop ends.
    while (at + 2 <= values.size()) {
        WindowManagerIcon icon{values[at], values[at + 1], 0};
        at += 2;
        const std::size_t pixels = icon.width * icon.height;
        // Checked before any pixel is read: a 2 × 2 picture in six values leaves 6 - 2 = 4 for its
        // 4 pixels and passes, while five values would throw.
        if (pixels > values.size() - at) throw std::runtime_error("_NET_WM_ICON ends inside a picture");
        for (std::size_t i = 0; i < pixels; ++i) {
            // Alpha is the top byte of the 32-bit pixel: 0x80000000 counts as visible, 0x00ffffff
            // does not. The mask drops the upper half of a 64-bit long.
            if (((values[at + i] >> 24) & 0xff) != 0) ++icon.visible_pixels;
        }
        at += pixels;
        icons.push_back(icon);
    }
    return icons;
}

}  // namespace

std::vector<ShownWindow> shown_windows(const std::string& display_name, int pid) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()), XCloseDisplay);
    if (!display) throw std::runtime_error("cannot open X display " + display_name);
    const Atom pid_atom = XInternAtom(display.get(), "_NET_WM_PID", False);
    const Atom icon_atom = XInternAtom(display.get(), "_NET_WM_ICON", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count)) {
        throw std::runtime_error("cannot list the root window's children");
    }
    std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    std::vector<ShownWindow> shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display.get(), children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const auto owner = cardinals(display.get(), children[i], pid_atom);
        // A window that declares no process id, or a malformed one, cannot be matched and is
        // passed over.
        if (!owner || owner->size() != 1 || static_cast<int>(owner->front()) != pid) continue;
        const auto icon = cardinals(display.get(), children[i], icon_atom);
        shown.push_back({children[i], title_of(display.get(), children[i]),
                         icon ? icons_of(*icon) : std::vector<WindowManagerIcon>{}});
    }
    return shown;
}

}  // namespace zarvo::testing
