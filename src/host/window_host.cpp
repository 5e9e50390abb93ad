#include "host/window_host.hpp"

#include "host/page_handler.hpp"
#include "host/plugins.hpp"
#include "host/page_messages.hpp"
#include "host/scripted_dialogs.hpp"
#include "host/secret.hpp"
#include "host/startup_trace.hpp"
#include "host/window_icons.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zarvo::host {
namespace {

constexpr std::string_view private_origin = "zarvo://localhost";

// Hands the window manager every size of the program's icon; a size that fails to decode is left
// out rather than stopping the window.
void set_icons(GtkWindow* window) {
    GList* pixbufs = nullptr;
    for (const WindowIcon& icon : window_icons()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader) continue;
        const bool written = gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr);
        const bool read = gdk_pixbuf_loader_close(loader, nullptr) && written;
        if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
            pixbufs = g_list_append(pixbufs, g_object_ref(pixbuf));
        }
        g_object_unref(loader);
    }
    gtk_window_set_icon_list(window, pixbufs);
    g_list_free_full(pixbufs, g_object_unref);
}

// Installed before any page script runs, in the top frame only: the page's only way to the core.
// Every message carries the per-process key held in this closure, so a frame that reaches the
// message handler directly (an embedded document of another origin) cannot call the core.
// Under automation every batch is also kept, in arrival order, in `window.__ZARVO_RECEIVED__`,
// so a driver that attaches late still sees what the core sent before it came.
constexpr std::string_view bootstrap_script = R"js(((key, record) => {
  if (window.__ZARVO_IPC__) return;
  if (record) Object.defineProperty(window, "__ZARVO_RECEIVED__", { value: record });
  const handler = window.webkit.messageHandlers.zarvo;
  const post = handler.postMessage.bind(handler);
  const receivers = new Set();
  const early = [];
  const hand = (fn, batch) => {
    try { fn(batch); } catch (e) { console.error("[ipc] a receiver failed", e); }
  };
  Object.defineProperty(window, "__ZARVO_IPC__", {
    value: Object.freeze({
      postMessage: (text) => post(key + String(text)),
      onReceive: (fn) => {
        receivers.add(fn);
        for (const batch of early.splice(0)) hand(fn, batch);
        return () => { receivers.delete(fn); };
      },
      receive: (batch) => {
        if (record) record.push(batch);
        if (receivers.size === 0) { early.push(batch); return; }
        for (const fn of [...receivers]) hand(fn, batch);
      },
    }),
  });
  // Tells the host this document can take batches now.
  post(key);
}))js";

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
    webkit_web_view_call_async_javascript_function(
        view, page_timeline_script.data(), static_cast<gssize>(page_timeline_script.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                startup_mark(std::string("page-timeline-failed ") + error->message);
                g_error_free(error);
                return;
            }
            char* text = jsc_value_to_string(value);
            g_object_unref(value);
            boost::system::error_code ec;
            boost::json::value timeline = boost::json::parse(text, ec);
            g_free(text);
            const auto* fields = timeline.if_object();
            if (ec || !fields) {
                startup_mark("page-timeline-unreadable");
                return;
            }
            const double origin = fields->at("origin").to_number<double>();
            for (const auto& stage : fields->at("stages").as_array()) {
                const auto& pair = stage.as_array();
                startup_mark_at(pair.at(0).as_string(), origin + pair.at(1).to_number<double>());
            }
            startup_mark("page-timeline-end");
        },
        nullptr);
}

/// Whether the machine has a GPU render node. Without one every GL context is Mesa's software
/// rasteriser: each process that opens one first loads LLVM (a quarter second under Xvfb), and it
/// paints no faster than drawing on the CPU.
bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

bool is_private_page(const char* uri) {
    if (!uri) return false;
    std::string_view text(uri);
    return text.starts_with(private_origin) && (text.size() == private_origin.size() || text[private_origin.size()] == '/');
}

GInputStream* stream_of(std::string body) {
    auto* copy = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

void finish(WebKitURISchemeRequest* request, HttpResponse response) {
    gsize length = response.body.size();
    GInputStream* stream = stream_of(std::move(response.body));
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Headers given to the response replace what it knew before, the type included: without
    // the header again, a stylesheet reaches the page untyped and strict mode refuses it.
    if (!response.content_type.empty()) soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(private_origin).c_str());
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

/// What GTK holds of a chooser as it is about to be shown: its action, whether it picks several
/// entries and its title.
boost::json::object chooser_request(GtkFileChooserNative* chooser) {
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    const GtkFileChooserAction action = gtk_file_chooser_get_action(files);
    const char* title = gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(chooser));
    boost::json::object request{
        {"action", action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "select-folder"
                   : action == GTK_FILE_CHOOSER_ACTION_OPEN        ? "open"
                                                                   : "other"},
        {"multiple", static_cast<bool>(gtk_file_chooser_get_select_multiple(files))},
        {"title", title ? boost::json::value(title) : boost::json::value(nullptr)}};
    return request;
}

/// Adds one line to the dialog log of a test run.
void record_dialog(const std::filesystem::path& log, const boost::json::object& request) {
    std::ofstream out(log, std::ios::app);
    out << boost::json::serialize(request) << '\n';
}

}  // namespace

struct WindowHost::State : Desktop {
    AppContext context;
    WindowOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::shared_ptr<QueueTransport> transport;
    bool flushing = false;
    bool page_ready = false;
    bool restart = false;
    int code = 0;
    const ipc::CommandSet* commands = nullptr;
    ipc::App* app = nullptr;
    std::unique_ptr<Plugins> plugins;
    std::function<void()> setup;
    FsScope asset_scope;
    std::string message_key = fresh_secret();
    std::optional<ScriptedDialogs> scripted;
    int traced_loads = 0;
    /// Paint on the CPU, with no GL anywhere (no GPU to be had; see `has_render_node`).
    bool software_paint = false;

    // Core -> page -------------------------------------------------------------------------

    static void wake(void* target) {
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
            static_cast<State*>(data)->flush();
            return G_SOURCE_REMOVE;
        }, target, nullptr);
    }

    /// Hands everything queued to the page as one call; the next batch waits for this one's
    /// completion, so batches arrive in order.
    void flush() {
        if (flushing || !page_ready || !view) return;
        std::string batch = transport->queue().take_batch();
        if (batch.empty()) return;
        flushing = true;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch.c_str()));
        webkit_web_view_call_async_javascript_function(
            view, "window.__ZARVO_IPC__.receive(batch);", -1, g_variant_dict_end(&arguments), nullptr, nullptr,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                       &error);
                if (value) g_object_unref(value);
                if (error) {
                    g_printerr("zarvo: a batch did not reach the page: %s\n", error->message);
                    g_error_free(error);
                }
                auto* self = static_cast<State*>(data);
                self->flushing = false;
                self->flush();
            },
            this);
    }

    // Page -> core -------------------------------------------------------------------------

    void on_message(WebKitJavascriptResult* result) {
        // Only the application's own page may call; anything else loaded in the view is ignored.
        if (!is_private_page(webkit_web_view_get_uri(view))) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        std::string_view message(text);
        const std::size_t message_size = message.size();
        const bool keyed = message.size() >= message_key.size() &&
                           same_secret(message.substr(0, message_key.size()), message_key);
        std::string error, id_json;
        auto request = keyed ? parse_page_request(message.substr(message_key.size()), error, id_json) : std::nullopt;
        g_free(text);
        if (!keyed) return;
        if (message_size == message_key.size()) {
            page_ready = true;
            flush();
            return;
        }
        if (!request) {
            transport->post(answer_message(id_json, false, boost::json::serialize(boost::json::string("invalid request: " + error))));
            return;
        }
        ipc::Invocation invocation =
            std::move(*request).invocation(ipc::Responder(transport->sink(request->id_json)), transport);
        dispatch_call(*commands, *app, *plugins, Caller{"main", true}, std::move(invocation));
    }

    // Schemes and navigation ---------------------------------------------------------------

    void on_page_request(WebKitURISchemeRequest* request) {
        GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
        bool local = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
        std::string target = uri ? g_uri_get_path(uri) : "/";
        if (uri) g_uri_unref(uri);
        if (!local) {
            finish(request, {404, "text/plain", {}, {}});
            return;
        }
        if (startup_trace_enabled()) startup_mark("request " + target);
        finish(request, serve_page(target));
        if (startup_trace_enabled()) startup_mark("served " + target);
    }

    void on_asset_request(WebKitURISchemeRequest* request) {
        GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
        bool local = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
        std::string target = uri ? g_uri_get_path(uri) : "/";
        if (uri) g_uri_unref(uri);
        if (!local) {
            finish(request, {403, "text/plain", {}, {}});
            return;
        }
        std::optional<std::string> range;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
        }
        finish(request, serve_local_file(asset_scope, target, range));
    }

    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view text = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (is_private_page(uri) || text == "about:blank" || text == "about:srcdoc")) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Web links leave the application for the browser, after the opener's check; nothing
        // else navigates and no new window opens.
        if (webkit_navigation_action_is_user_gesture(action) && opener_url_allowed(main_capability(), text)) {
            open_url(std::string(text));
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    void trace_load(WebKitLoadEvent event) {
        static constexpr const char* names[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
        if (traced_loads >= 4) return;  // the first document only
        ++traced_loads;
        startup_mark(names[event]);
        if (event == WEBKIT_LOAD_COMMITTED) trace_page_timeline(view);
    }

    // Desktop --------------------------------------------------------------------------------

    /// The chooser GTK is asked for; the same whether it is shown or, under a test's dialog log,
    /// only recorded.
    GtkFileChooserNative* new_chooser(const OpenDialogOptions& asked) {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            asked.title ? asked.title->c_str() : nullptr, GTK_WINDOW(window),
            asked.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), asked.multiple);
        if (asked.default_path) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), asked.default_path->c_str());
        return chooser;
    }

    boost::json::value open_dialog(const OpenDialogOptions& asked) override {
        if (scripted) {
            if (options.dialog_log) {
                GtkFileChooserNative* chooser = new_chooser(asked);
                record_dialog(*options.dialog_log, chooser_request(chooser));
                g_object_unref(chooser);
            }
            return scripted->answer_open();
        }
        GtkFileChooserNative* chooser = new_chooser(asked);
        boost::json::value answer = nullptr;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
            boost::json::array paths;
            for (GSList* item = files; item; item = item->next) paths.emplace_back(static_cast<char*>(item->data));
            g_slist_free_full(files, g_free);
            if (asked.multiple) answer = std::move(paths);
            else if (!paths.empty()) answer = paths.front();
        }
        g_object_unref(chooser);
        return answer;
    }

    bool confirm_dialog(const MessageDialogOptions& options) override {
        if (scripted) return scripted->answer_confirm();
        const GtkMessageType type = options.kind == DialogKind::warning ? GTK_MESSAGE_WARNING
                                    : options.kind == DialogKind::error ? GTK_MESSAGE_ERROR
                                                                        : GTK_MESSAGE_QUESTION;
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK_CANCEL,
                                                   "%s", options.message.c_str());
        if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
        bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
        gtk_widget_destroy(dialog);
        return accepted;
    }

    bool write_clipboard(const std::string& text) override {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
        return true;
    }

    bool open_url(const std::string& url) override {
        GError* error = nullptr;
        bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
        if (error) g_error_free(error);
        return ok;
    }

    void start_dragging() override {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
        gint x = 0, y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
    }

    void toggle_maximize() override {
        if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
        else gtk_window_maximize(GTK_WINDOW(window));
    }

    void quit(bool restart_after, int exit_code) override {
        restart = restart_after;
        code = exit_code;
        gtk_main_quit();
    }

    // Construction ---------------------------------------------------------------------------

    void create_window() {
        const WindowSettings& settings = context.config.windows.front();
        auto data_dir = context.paths.local_data_dir / "webview";
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", data_dir.c_str(), "base-cache-directory", (data_dir / "cache").c_str(), nullptr);
        web_context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_automation_allowed(web_context, options.automation);

        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
        for (const char* scheme : {"zarvo", "asset"}) {
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        }
        webkit_web_context_register_uri_scheme(
            web_context, "zarvo",
            [](WebKitURISchemeRequest* request, gpointer self) { static_cast<State*>(self)->on_page_request(request); },
            this, nullptr);
        webkit_web_context_register_uri_scheme(
            web_context, "asset",
            [](WebKitURISchemeRequest* request, gpointer self) { static_cast<State*>(self)->on_asset_request(request); },
            this, nullptr);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string bootstrap = std::string(bootstrap_script) + "(\"" + message_key + "\", " + (options.automation ? "[]" : "null") + ");";
        WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        g_signal_connect(content, "script-message-received::zarvo",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                             static_cast<State*>(self)->on_message(result);
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler(content, "zarvo");

        // The settings go in with the view, so it starts in the paint mode it keeps.
        WebKitSettings* web_settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(web_settings, options.automation);
        // Under automation the page's console goes to standard output, into the test's log.
        webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, options.automation);
        webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(web_settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(web_settings, FALSE);
        if (software_paint) {
            webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        }
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "settings", web_settings, "is-controlled-by-automation",
                                            options.automation, nullptr));
        g_object_unref(web_settings);
        g_object_unref(content);
        startup_mark("web-view-created");

        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) { return static_cast<State*>(self)->on_decide_policy(decision, type); }),
                         this);
        g_signal_connect(view, "create",
                         G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                         nullptr);
        // window.close() from the page, or the automation session closing its browsing context.
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                             auto* self = static_cast<State*>(data);
                             if (self->window) gtk_widget_destroy(self->window);
                         }),
                         this);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             auto* self = static_cast<State*>(data);
                             // A new document takes batches once its bootstrap says so.
                             if (event == WEBKIT_LOAD_STARTED) self->page_ready = false;
                             if (startup_trace_enabled()) self->trace_load(event);
                         }),
                         this);
        if (options.automation) {
            g_signal_connect(web_context, "automation-started",
                             G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                                 const AppConfig& config = static_cast<State*>(data)->context.config;
                                 unsigned major = 0;
                                 unsigned minor = 0;
                                 unsigned micro = 0;
                                 std::sscanf(config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
                                 WebKitApplicationInfo* info = webkit_application_info_new();
                                 webkit_application_info_set_name(info, config.product_name.c_str());
                                 webkit_application_info_set_version(info, major, minor, micro);
                                 webkit_automation_session_set_application_info(session, info);
                                 webkit_application_info_unref(info);
                                 g_signal_connect(session, "create-web-view",
                                                  G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                                                      return static_cast<State*>(self)->view;
                                                  }),
                                                  data);
                             }),
                             this);
        }

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
        set_icons(GTK_WINDOW(window));
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(settings.width), static_cast<int>(settings.height));
        gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
        if (settings.title_bar_style == TitleBarStyle::overlay && settings.hidden_title) {
            // The page draws its own title area; the bar keeps only the window buttons.
            GtkWidget* bar = gtk_header_bar_new();
            gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
            gtk_header_bar_set_title(GTK_HEADER_BAR(bar), settings.title.c_str());
            gtk_window_set_titlebar(GTK_WINDOW(window), bar);
        }
        // The page names the window (the product, and the open folder): its title is the window's.
        g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* page, GParamSpec*, gpointer data) {
                             const gchar* title = webkit_web_view_get_title(page);
                             if (!title || !*title) return;
                             GtkWindow* owner = GTK_WINDOW(data);
                             gtk_window_set_title(owner, title);
                             GtkWidget* bar = gtk_window_get_titlebar(owner);
                             if (bar && GTK_IS_HEADER_BAR(bar)) gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title);
                         }),
                         window);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* self = static_cast<State*>(data);
                             self->view = nullptr;
                             self->window = nullptr;
                             if (gtk_main_level() > 0) gtk_main_quit();
                         }),
                         this);
        // The load starts the web process, which then comes up while GTK realises and maps the window.
        webkit_web_view_load_uri(view, (std::string(private_origin) + "/" + settings.url).c_str());
        gtk_widget_show_all(window);
        startup_mark("window-shown");
    }
};

WindowHost::WindowHost(const AppContext& context, WindowOptions options) : state_(std::make_unique<State>()) {
    // Under automation WebKit keeps its defaults: WebDriver's screenshots wait for a composited frame.
    state_->software_paint = !options.automation && !has_render_node();
    // GDK probes GLX at start to pick its visuals, which loads the software rasteriser for nothing
    // when the window never draws with GL. GDK reads the switch only while it starts, and no other
    // thread runs yet, so it is set just for that moment and children never inherit it.
    const bool quiet_gl = state_->software_paint && !g_getenv("GDK_GL");
    if (quiet_gl) g_setenv("GDK_GL", "disable", TRUE);
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (quiet_gl) g_unsetenv("GDK_GL");
    if (!opened) throw std::runtime_error("cannot open the display");
    state_->context = context;
    if (options.automation && options.scripted_dialogs) state_->scripted.emplace(std::move(*options.scripted_dialogs));
    state_->options = std::move(options);
    state_->asset_scope = FsScope{context.config.asset_scope, {}};
    state_->transport = std::make_shared<QueueTransport>(&State::wake, state_.get());
}

WindowHost::~WindowHost() {
    state_->transport->close();
    if (state_->window) gtk_widget_destroy(state_->window);
    if (state_->web_context) g_object_unref(state_->web_context);
}

bool WindowHost::deliver_event(std::string_view name, std::string json) {
    state_->transport->post(event_message(name, json));
    return true;
}

bool WindowHost::maximize_window(std::string_view label) {
    if (!state_->window || label != state_->context.config.windows.front().label) return false;
    gtk_window_maximize(GTK_WINDOW(state_->window));
    return true;
}

void WindowHost::run(const ipc::CommandSet& commands, ipc::App& app, std::function<void()> setup) {
    state_->commands = &commands;
    state_->app = &app;
    state_->plugins = std::make_unique<Plugins>(app, *state_, main_capability());
    state_->setup = std::move(setup);
    state_->create_window();
    // The setup hook runs once the loop runs, before it serves anything from the page.
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
        static_cast<State*>(data)->setup();
        startup_mark("setup-done");
        return G_SOURCE_REMOVE;
    }, state_.get(), nullptr);
    // A session logout or a Ctrl+C in the launching terminal ends the loop like closing the window,
    // so the shutdown hooks still stop kernels, servers and shells instead of orphaning them.
    const auto quit_on_signal = +[](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_CONTINUE;
    };
    const guint term_source = g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
    const guint int_source = g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
    gtk_main();
    g_source_remove(term_source);
    g_source_remove(int_source);
    state_->transport->close();
}

bool WindowHost::restart_requested() const { return state_->restart; }
int WindowHost::exit_code() const { return state_->code; }

}  // namespace zarvo::host

extern "C" __attribute__((visibility("default"))) zarvo::host::Window* zarvo_make_window(
    const zarvo::host::AppContext& context, zarvo::host::WindowOptions options) {
    return new zarvo::host::WindowHost(context, std::move(options));
}
