/*
 * Opens its own connection to the X server, sends one window the client message that asks it to
 * close, and drops the connection on return.
 */
#include "x_close_request.hpp"

#include <X11/Xlib.h>

#include <memory>
#include <stdexcept>

namespace zarvo::testing {

void request_close(const std::string& display_name, unsigned long window) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()), XCloseDisplay);
    if (!display) throw std::runtime_error("cannot open X display " + display_name);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display.get(), window, False, NoEventMask, &event))
        throw std::runtime_error("the X server refused the close request");
    // XSendEvent only queues the request in Xlib's buffer; this round trip has the server process
    // it before the connection closes.
    XSync(display.get(), False);
}

}  // namespace zarvo::testing
