#pragma once
// The desktop calls of the window: native file choosers and questions (or, under automation,
// their scripted answers), the clipboard, the default browser, moving and maximising the window,
// and ending the event loop.

#include "host/desktop.hpp"
#include "host/scripted_dialogs.hpp"
#include "host/window.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <vector>

namespace zarvo::host {

class WindowDesktop : public Desktop {
public:
    /// Borrows the window's options and its widget slot, which stays empty until the window exists.
    WindowDesktop(const WindowOptions& options, GtkWidget* const& window) : options_(options), window_(window) {}

    boost::json::value open_dialog(const OpenDialogOptions& asked) override;
    bool confirm_dialog(const MessageDialogOptions& options) override;
    /// Asks where to save a file, offering `suggested_name`: the path chosen, or none when the
    /// user cancels (under automation, the next scripted answer).
    std::optional<std::string> save_dialog(const std::string& suggested_name);
    bool write_clipboard(const std::string& text) override;
    bool open_url(const std::string& url) override;
    void start_dragging() override;
    void toggle_maximize() override;
    void listen_close_requests(bool listening) override { close_listened = listening; }
    void quit(bool restart_after, int exit_code) override;
    /// Cancels every dialog that is showing. Each runs a loop of its own inside the program's,
    /// which cannot end before they do: a quit that comes while one is open calls this first.
    void cancel_dialogs();

    /// Dialogs answer from this list instead of showing (automation only).
    std::optional<ScriptedDialogs> scripted;
    /// What the page's quit asked for: a restart afterwards, and the exit code.
    bool restart = false;
    int code = 0;
    /// Whether the page in the view now asked to hear of the close button; cleared when the page
    /// goes or its process ends.
    bool close_listened = false;

private:
    GtkFileChooserNative* new_chooser(const OpenDialogOptions& asked);
    /// Shows `chooser` until the user answers (or `cancel_dialogs` does); GTK's response.
    int run(GtkFileChooserNative* chooser);

    const WindowOptions& options_;
    GtkWidget* const& window_;
    // The dialogs showing now, innermost last (a page may ask again while one is open).
    std::vector<GtkNativeDialog*> choosers_;
    std::vector<GtkDialog*> questions_;
};

}  // namespace zarvo::host
