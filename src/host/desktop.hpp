#pragma once
// What the plug-ins need of the desktop; the window host shows real dialogs, the test hosts
// answer from a script.

#include "host/plugin_records.hpp"

#include <boost/json/value.hpp>

#include <string>

namespace zarvo::host {

class Desktop {
public:
    virtual ~Desktop() = default;
    /// Picks files or folders: a path, a list of paths (with `multiple`), or null when cancelled.
    virtual boost::json::value open_dialog(const OpenDialogOptions& options) = 0;
    /// Asks a question: true when the user agrees.
    virtual bool confirm_dialog(const MessageDialogOptions& options) = 0;
    virtual bool write_clipboard(const std::string& text) = 0;
    /// Opens a URL the opener's check let through in another application.
    virtual bool open_url(const std::string& url) = 0;
    virtual void start_dragging() = 0;
    virtual void toggle_maximize() = 0;
    /// While `listening`, the window's close button only tells the page, which then closes the
    /// window or keeps it; a host without a close button ignores it.
    virtual void listen_close_requests(bool listening) = 0;
    /// Ends the event loop; with `restart` the program starts again afterwards.
    virtual void quit(bool restart, int code) = 0;
};

}  // namespace zarvo::host
