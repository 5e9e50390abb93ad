/*
 * Turns WebKit's load events into start-up marks and joins the page's own timeline to the same
 * trace. `on_load` marks each event it still counts and, at the commit, starts a script in the
 * page without waiting for it. The answer comes later in a callback, which parses the JSON and
 * marks each stage at its absolute time, so these marks can be added after ones that carry later
 * times.
 */
#include "host/gtk/load_trace.hpp"

#include "host/startup_trace.hpp"

#include <boost/json/parse.hpp>

#include <string>
#include <string_view>

namespace zarvo::host {
namespace {

// With the start-up trace on: waits (up to 30 s) for the page's mark of the welcome screen's first
// paint and answers the page's own timeline as JSON, its times in ms from `timeOrigin`.
constexpr std::string_view page_timeline_script = R"js(
const painted = () => performance.getEntriesByName("zarvo:welcome-painted", "mark")[0] || null;
return new Promise((resolve) => {
  if (painted()) return resolve(painted());
  const observer = new PerformanceObserver(() => {
    if (painted()) { observer.disconnect(); resolve(painted()); }
  });
  observer.observe({ type: "mark", buffered: true });
  setTimeout(() => { observer.disconnect(); resolve(null); }, 30000);
}).then((mark) => {
  const nav = performance.getEntriesByType("navigation")[0];
  const fcp = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
  const stages = [];
  if (nav) {
    stages.push(["page:navigation-start", nav.startTime], ["page:response-end", nav.responseEnd],
                ["page:dom-interactive", nav.domInteractive], ["page:dom-content-loaded", nav.domContentLoadedEventEnd],
                ["page:load", nav.loadEventEnd]);
  }
  for (const r of performance.getEntriesByType("resource")) {
    stages.push(["page:fetched " + new URL(r.name).pathname + " " + r.duration.toFixed(1) + "ms", r.responseEnd]);
  }
  if (fcp) stages.push(["page:first-contentful-paint", fcp.startTime]);
  if (mark) stages.push(["page:welcome-painted", mark.startTime]);
  stages.sort((a, b) => a[1] - b[1]);
  return JSON.stringify({ origin: performance.timeOrigin, stages });
});
)js";

/// Reads the page's timeline into the start-up trace.
void trace_page_timeline(WebKitWebView* view) {
    // The script is a function body, which is why it can `return` a promise at its top level; the
    // callback runs once that promise settles, up to 30 s later. The null world name runs it in
    // the page's own script world.
    webkit_web_view_call_async_javascript_function(
        view, page_timeline_script.data(), static_cast<gssize>(page_timeline_script.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            // Yields either a new reference or null with `error` set, so the error must be looked
            // at before `value` is used.
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                startup_mark(std::string("page-timeline-failed ") + error->message);
                g_error_free(error);
                return;
            }
            char* text = jsc_value_to_string(value);
            g_object_unref(value);
            boost::system::error_code ec;
            // With an error code, malformed text sets `ec` instead of throwing through the C
            // callback.
            boost::json::value timeline = boost::json::parse(text, ec);
            g_free(text);
            const auto* fields = timeline.if_object();
            if (ec || !fields) {
                startup_mark("page-timeline-unreadable");
                return;
            }
            // The field names and the order in each pair must stay in step with the object the
            // script builds.
            const double origin = fields->at("origin").to_number<double>();
            for (const auto& stage : fields->at("stages").as_array()) {
                const auto& pair = stage.as_array();
                // Stage times count from the page's origin: 1700000000000 plus 120.5 is marked at
                // 1700000000120.5 ms.
                startup_mark_at(pair.at(0).as_string(), origin + pair.at(1).to_number<double>());
            }
            startup_mark("page-timeline-end");
        },
        nullptr);
}

}  // namespace

void LoadTrace::on_load(WebKitWebView* view, WebKitLoadEvent event) {
    // Indexed by the event's value, so the order must follow WebKit's enum: started 0, redirected
    // 1, committed 2, finished 3.
    static constexpr const char* names[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
    if (traced_loads_ >= 4) return;  // the first document only
    ++traced_loads_;
    startup_mark(names[event]);
    // Not earlier: until the commit the view still holds the previous document, and the script
    // would run there.
    if (event == WEBKIT_LOAD_COMMITTED) trace_page_timeline(view);
}

}  // namespace zarvo::host
