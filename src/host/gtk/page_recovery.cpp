#include "host/gtk/page_recovery.hpp"

#include <glib.h>

namespace zarvo::host {
namespace {

/// Shown when the page died again while it was loaded anew. No script: the link alone, which
/// the navigation policy lets through as the private origin's page, brings the page back.
std::string stopped_page(const std::string& page_uri) {
    char* target = g_markup_escape_text(page_uri.c_str(), -1);
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zarvo</title></head>"
        "<body style=\"font-family: sans-serif; margin: 3em;\"><h2>Something went wrong</h2>"
        "<p>The page stopped each time it was loaded.</p><p><a id=\"restart\" href=\"";
    html += target;
    html += "\">Restart</a></p></body></html>";
    g_free(target);
    return html;
}

}  // namespace

void PageRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                 const std::string& page_uri) {
    // The window ends its own web process only as it closes.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    g_printerr("zarvo: the page's web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
    if (reloading_) {
        reloading_ = false;
        webkit_web_view_load_alternate_html(view, stopped_page(page_uri).c_str(), page_uri.c_str(), nullptr);
        return;
    }
    reloading_ = true;
    webkit_web_view_load_uri(view, page_uri.c_str());
}

}  // namespace zarvo::host
