#pragma once
// When the view's web process ends under the page (a crash, or the system taking it back for its
// memory), the window would stay blank until it is closed: the page is loaded anew instead, and a
// page that dies again before it comes up is not reloaded in a loop but says so, with a way back.

#include <webkit2/webkit2.h>

#include <string>

namespace zarvo::host {

class PageRecovery {
public:
    /// Answers the view's "web-process-terminated"; `page_uri` is the application's page.
    void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, const std::string& page_uri);
    /// The page has come up: a later end is a fresh one, and reloads it again.
    void on_page_up() { reloading_ = false; }

private:
    bool reloading_ = false;
};

}  // namespace zarvo::host
