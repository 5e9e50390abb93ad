/*
 * Carries out the desktop calls with GTK. While `scripted` is set, no dialog is shown: answers
 * come from the script, and choosers are built only so that their settings can be logged.
 * Otherwise a dialog runs a nested event loop and is listed in `choosers_` or `questions_` for
 * just that time, which lets `cancel_dialogs`, called from within the loop, find and end it.
 * `quit` leaves its result in public fields for the code that runs after the main loop.
 */
#include "host/gtk/window_desktop.hpp"

#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>

namespace zarvo::host {
namespace {

/// What GTK holds of a chooser as it is about to be shown: its action, whether it picks several
/// entries and its title.
boost::json::object chooser_request(GtkFileChooserNative* chooser) {
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    const GtkFileChooserAction action = gtk_file_chooser_get_action(files);
    // Borrowed from the dialog, unlike the name below; a missing title is logged as JSON null, not
    // as an empty string.
    const char* title = gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(chooser));
    boost::json::object request{{"action", action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "select-folder"
                                           : action == GTK_FILE_CHOOSER_ACTION_OPEN        ? "open"
                                           : action == GTK_FILE_CHOOSER_ACTION_SAVE        ? "save"
                                                                                           : "other"},
                                {"multiple", static_cast<bool>(gtk_file_chooser_get_select_multiple(files))},
                                {"title", title ? boost::json::value(title) : boost::json::value(nullptr)}};
    // A save chooser offers a name, the one the user keeps unless they change it.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // GTK returns a new string here, so it is freed once the JSON value has copied it.
        char* name = gtk_file_chooser_get_current_name(files);
        request["name"] = name ? boost::json::value(name) : boost::json::value(nullptr);
        g_free(name);
    }
    return request;
}

/// Adds one line to the dialog log of a test run.
void record_dialog(const std::filesystem::path& log, const boost::json::object& request) {
    // Opened for appending and closed again on each call, so a line is written out before the
    // scripted answer is returned and earlier lines stay.
    std::ofstream out(log, std::ios::app);
    out << boost::json::serialize(request) << '\n';
}

}  // namespace

/// The chooser GTK is asked for; the same whether it is shown or, under a test's dialog log,
/// only recorded.
GtkFileChooserNative* WindowDesktop::new_chooser(const OpenDialogOptions& asked) {
    // The null labels leave the buttons with GTK's default texts. The caller owns the chooser and
    // must release it.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        asked.title ? asked.title->c_str() : nullptr, GTK_WINDOW(window_),
        asked.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), asked.multiple);
    if (asked.default_path) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), asked.default_path->c_str());
    return chooser;
}

// The answer's form follows `multiple`: an array of paths when it is set, even for a single pick,
// and otherwise one string. Cancelling gives null in both cases.
boost::json::value WindowDesktop::open_dialog(const OpenDialogOptions& asked) {
    if (scripted) {
        if (options_.dialog_log) {
            // Never run: it is built so that the log shows what GTK holds rather than what was
            // asked for.
            GtkFileChooserNative* chooser = new_chooser(asked);
            record_dialog(*options_.dialog_log, chooser_request(chooser));
            g_object_unref(chooser);
        }
        return scripted->answer_open();
    }
    GtkFileChooserNative* chooser = new_chooser(asked);
    boost::json::value answer = nullptr;
    if (run(chooser) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
        boost::json::array paths;
        for (GSList* item = files; item; item = item->next) paths.emplace_back(static_cast<char*>(item->data));
        // The list and its names belong to the caller; the JSON array has its own copies by now.
        g_slist_free_full(files, g_free);
        if (asked.multiple)
            answer = std::move(paths);
        else if (!paths.empty())
            answer = paths.front();
    }
    g_object_unref(chooser);
    return answer;
}

bool WindowDesktop::confirm_dialog(const MessageDialogOptions& options) {
    if (scripted) return scripted->answer_confirm();
    // A kind other than warning or error is shown as a question.
    const GtkMessageType type = options.kind == DialogKind::warning ? GTK_MESSAGE_WARNING
                                : options.kind == DialogKind::error ? GTK_MESSAGE_ERROR
                                                                    : GTK_MESSAGE_QUESTION;
    // The message goes in as an argument to "%s", so a percent sign in it, as in "100% done", is
    // shown as typed and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK_CANCEL, "%s",
                                               options.message.c_str());
    if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
    // Listed only while it runs and taken out before it is destroyed, so `cancel_dialogs` never
    // meets a dead pointer.
    questions_.push_back(GTK_DIALOG(dialog));
    // Only the OK button accepts; Escape, closing the dialog and `cancel_dialogs` all count as a
    // no.
    bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    std::erase(questions_, GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return accepted;
}

// GTK reports no outcome for this call, so the answer is true in every case.
bool WindowDesktop::write_clipboard(const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
    return true;
}

// Tells whether a handler was launched, not whether the page opened; the reason for a failure is
// dropped.
bool WindowDesktop::open_url(const std::string& url) {
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok;
}

// No button event reaches this call, so the drag is described by hand: button 1, the pointer's
// present position in root coordinates, as GTK expects them, and the current time.
void WindowDesktop::start_dragging() {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

// The state is asked of GTK each time instead of being kept here, so a change made through the
// window manager is taken into account.
void WindowDesktop::toggle_maximize() {
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
        gtk_window_unmaximize(GTK_WINDOW(window_));
    else
        gtk_window_maximize(GTK_WINDOW(window_));
}

std::optional<std::string> WindowDesktop::save_dialog(const std::string& suggested_name) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    // GTK itself asks before an existing file is chosen, so a returned path may name a file the
    // user agreed to replace.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (!suggested_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
    std::optional<std::string> chosen;
    if (scripted) {
        // Recorded after the name is set, so the log holds the name offered.
        if (options_.dialog_log) record_dialog(*options_.dialog_log, chooser_request(chooser));
        const boost::json::value answer = scripted->answer_open();
        // A scripted answer that is not a string, such as null, counts as a cancel.
        if (answer.is_string()) chosen = std::string(answer.get_string());
    } else if (run(chooser) == GTK_RESPONSE_ACCEPT) {
        // Null when the choice has no local path; the result is then none, although the user
        // accepted.
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = path;
            g_free(path);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

// Blocks in a nested event loop, during which other calls on this object can arrive. The chooser
// is listed for just that time and remains the caller's to release.
int WindowDesktop::run(GtkFileChooserNative* chooser) {
    choosers_.push_back(GTK_NATIVE_DIALOG(chooser));
    const int response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    std::erase(choosers_, GTK_NATIVE_DIALOG(chooser));
    return response;
}

void WindowDesktop::cancel_dialogs() {
    // Each is answered as its Cancel button answers: a chooser's run ends on an answer only,
    // not when it is hidden.
    for (GtkNativeDialog* chooser : std::vector(choosers_)) {
        g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_CANCEL);
        gtk_native_dialog_hide(chooser);
    }
    // Both lists are walked as copies, so a handler that changes one cannot upset the loop. The
    // dialog's own run returns only after control goes back to it, and `confirm_dialog` then
    // answers false.
    for (GtkDialog* question : std::vector(questions_)) gtk_dialog_response(question, GTK_RESPONSE_CANCEL);
}

// The fields are set before the loop is told to end, so they are ready once it returns;
// `gtk_main_quit` itself comes back here at once.
void WindowDesktop::quit(bool restart_after, int exit_code) {
    restart = restart_after;
    code = exit_code;
    gtk_main_quit();
}

}  // namespace zarvo::host
