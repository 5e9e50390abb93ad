#pragma once
// The start-up trace's marks from the window's first document: its load stages, and the page's
// own timeline (resources, first paint, the welcome screen's paint) once it has committed.

#include <webkit2/webkit2.h>

namespace zarvo::host {

class LoadTrace {
public:
    /// Marks one load event of the view; only the first document's four stages are traced.
    void on_load(WebKitWebView* view, WebKitLoadEvent event);

private:
    int traced_loads_ = 0;
};

}  // namespace zarvo::host
