#include "host/window_host.hpp"

#include "host/capability.hpp"
#include "host/gtk/load_trace.hpp"
#include "host/gtk/navigation_policy.hpp"
#include "host/gtk/page_recovery.hpp"
#include "host/gtk/page_schemes.hpp"
#include "host/gtk/window_desktop.hpp"
#include "host/plugins.hpp"
#include "host/page_messages.hpp"
#include "host/plugin_records.hpp"
#include "host/secret.hpp"
#include "host/startup_trace.hpp"
#include "host/window_icons.hpp"

#include <boost/json/serialize.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace zarvo::host {
namespace {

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

}  // namespace

struct WindowHost::State {
    AppContext context;
    WindowOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    /// The view's one queue to the page, whichever document it shows.
    std::shared_ptr<OutboundQueue> queue = std::make_shared<OutboundQueue>();
    /// The document loaded now: its calls are answered through this transport; those of earlier
    /// documents are closed, so what their calls still send is dropped. Read from any thread
    /// (events), replaced on the window's thread alone.
    std::shared_ptr<QueueTransport> transport;
    std::mutex transport_lock;
    std::uint64_t page_load = 0;
    bool flushing = false;
    bool page_ready = false;
    const ipc::CommandSet* commands = nullptr;
    ipc::App* app = nullptr;
    std::unique_ptr<Plugins> plugins;
    std::function<void()> setup;
    FsScope asset_scope;
    std::string message_key = fresh_secret();
    WindowDesktop desktop{options, window};
    LoadTrace load_trace;
    PageRecovery recovery;
    /// Paint on the CPU, with no GL anywhere (no GPU to be had; see `has_render_node`).
    bool software_paint = false;

    // Core -> page -------------------------------------------------------------------------

    static void wake(void* target) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                static_cast<State*>(data)->flush();
                return G_SOURCE_REMOVE;
            },
            target, nullptr);
    }

    /// Hands everything queued to the page as one call; the next batch waits for this one's
    /// completion, so batches arrive in order.
    void flush() {
        if (flushing || !page_ready || !view) return;
        std::string batch = queue->take_batch();
        if (batch.empty()) return;
        flushing = true;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch.c_str()));
        webkit_web_view_call_async_javascript_function(
            view, "window.__ZARVO_IPC__.receive(batch);", -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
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
        const char* page = webkit_web_view_get_uri(view);
        if (!page || !is_private_page(page)) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        std::string_view message(text);
        const std::size_t message_size = message.size();
        const bool keyed =
            message.size() >= message_key.size() && same_secret(message.substr(0, message_key.size()), message_key);
        std::string error, id_json;
        auto request = keyed ? parse_page_request(message.substr(message_key.size()), error, id_json) : std::nullopt;
        g_free(text);
        if (!keyed) return;
        if (message_size == message_key.size()) {
            page_ready = true;
            recovery.on_page_up();
            flush();
            return;
        }
        if (!request) {
            current_transport()->post(answer_message(
                id_json, false, boost::json::serialize(boost::json::string("invalid request: " + error))));
            return;
        }
        const std::shared_ptr<QueueTransport> caller = current_transport();
        ipc::Invocation invocation =
            std::move(*request).invocation(ipc::Responder(caller->sink(request->id_json)), caller);
        dispatch_call(*commands, *app, *plugins, Caller{"main", true}, std::move(invocation));
    }

    std::shared_ptr<QueueTransport> current_transport() {
        std::lock_guard guard(transport_lock);
        return transport;
    }

    /// The document in the view is gone (another loads, or its web process ended): the next one
    /// gets a transport of its own, since it numbers its calls and channels afresh, and what the
    /// plug-ins held for the old one goes too, since it will never release it itself.
    void begin_page_load() {
        auto next = std::make_shared<QueueTransport>(queue, ++page_load, &State::wake, this);
        std::shared_ptr<QueueTransport> gone;
        {
            std::lock_guard guard(transport_lock);
            gone = std::exchange(transport, std::move(next));
        }
        if (!gone) return;
        gone->close();
        if (plugins) plugins->page_gone(*gone);
    }

    /// The application's page under the private origin.
    std::string page_uri() const { return std::string(private_origin) + "/" + context.config.windows.front().url; }

    /// The close button. A page that listens decides (it asks first when documents are unsaved);
    /// any other closes at once, so a page still loading, crashed or hung never leaves a window
    /// that cannot be closed.
    bool keep_for_page() {
        if (!desktop.close_listened || !page_ready || !view || !app) return false;
        if (!webkit_web_view_get_is_web_process_responsive(view)) return false;
        return ipc::emit_event(*app, WindowCloseRequested{context.config.windows.front().label});
    }

    gboolean decide_destination(WebKitDownload* download, const gchar* suggested) {
        const std::optional<std::string> chosen = desktop.save_dialog(suggested ? suggested : "");
        if (!chosen) {
            webkit_download_cancel(download);
            return TRUE;
        }
        // The chooser asked before replacing a file that was there.
        webkit_download_set_allow_overwrite(download, TRUE);
        if (gchar* uri = g_filename_to_uri(chosen->c_str(), nullptr, nullptr)) {
            webkit_download_set_destination(download, uri);
            g_free(uri);
        } else {
            webkit_download_cancel(download);
        }
        return TRUE;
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

        register_page_schemes(web_context, asset_scope);
        // Only a download link the user followed starts a download (see decide_navigation): the
        // file goes where the user says, and nowhere when the user cancels.
        g_signal_connect(web_context, "download-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                             g_signal_connect(download, "decide-destination",
                                              G_CALLBACK(+[](WebKitDownload* started, gchar* suggested, gpointer self) {
                                                  return static_cast<State*>(self)->decide_destination(started,
                                                                                                       suggested);
                                              }),
                                              data);
                         }),
                         this);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string bootstrap =
            std::string(bootstrap_script) + "(\"" + message_key + "\", " + (options.automation ? "[]" : "null") + ");";
        WebKitUserScript* script =
            webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
                                        gpointer self) {
                             return decide_navigation(decision, type, static_cast<State*>(self)->desktop);
                         }),
                         this);
        g_signal_connect(
            view, "create",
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
                             // A new document takes batches once its bootstrap says so, and hears of the
                             // close button only once it asks to. Until the new one is committed the
                             // old one still runs and may call: those calls get a load of their own,
                             // dropped with it, so no answer to them reaches the new document.
                             if (event == WEBKIT_LOAD_STARTED) {
                                 self->page_ready = false;
                                 self->desktop.close_listened = false;
                             }
                             if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
                                 self->begin_page_load();
                             }
                             if (startup_trace_enabled()) self->load_trace.on_load(self->view, event);
                         }),
                         this);
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView* page, WebKitWebProcessTerminationReason reason, gpointer data) {
                             auto* self = static_cast<State*>(data);
                             // The batches in flight went with the old document; the new one
                             // takes the events queued since once its bootstrap says so, and
                             // listens again if it will.
                             self->page_ready = false;
                             self->desktop.close_listened = false;
                             self->begin_page_load();
                             self->recovery.on_terminated(page, reason, self->page_uri());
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
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(settings.width),
                                    static_cast<int>(settings.height));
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
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             return static_cast<State*>(data)->keep_for_page();
                         }),
                         this);
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* self = static_cast<State*>(data);
                             self->view = nullptr;
                             self->window = nullptr;
                             self->desktop.cancel_dialogs();
                             if (gtk_main_level() > 0) gtk_main_quit();
                         }),
                         this);
        // The load starts the web process, which then comes up while GTK realises and maps the window.
        webkit_web_view_load_uri(view, page_uri().c_str());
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
    if (options.automation && options.scripted_dialogs)
        state_->desktop.scripted.emplace(std::move(*options.scripted_dialogs));
    state_->options = std::move(options);
    state_->asset_scope = FsScope{context.config.asset_scope, {}};
    state_->begin_page_load();
}

WindowHost::~WindowHost() {
    state_->current_transport()->close();
    if (state_->window) gtk_widget_destroy(state_->window);
    if (state_->web_context) g_object_unref(state_->web_context);
}

bool WindowHost::deliver_event(std::string message) {
    state_->current_transport()->post(std::move(message));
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
    state_->plugins = std::make_unique<Plugins>(app, state_->desktop, main_capability());
    state_->setup = std::move(setup);
    state_->create_window();
    // The setup hook runs once the loop runs, before it serves anything from the page.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            static_cast<State*>(data)->setup();
            startup_mark("setup-done");
            return G_SOURCE_REMOVE;
        },
        state_.get(), nullptr);
    // A session logout or a Ctrl+C in the launching terminal ends the loop like closing the window,
    // so the shutdown hooks still stop kernels, servers and shells instead of orphaning them.
    // A dialog left open (the user away from the desk) must not hold the quit up.
    const auto quit_on_signal = +[](gpointer data) -> gboolean {
        static_cast<State*>(data)->desktop.cancel_dialogs();
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_CONTINUE;
    };
    const guint term_source = g_unix_signal_add(SIGTERM, quit_on_signal, state_.get());
    const guint int_source = g_unix_signal_add(SIGINT, quit_on_signal, state_.get());
    gtk_main();
    g_source_remove(term_source);
    g_source_remove(int_source);
    state_->current_transport()->close();
}

bool WindowHost::restart_requested() const { return state_->desktop.restart; }
int WindowHost::exit_code() const { return state_->desktop.code; }

}  // namespace zarvo::host

extern "C" __attribute__((visibility("default"))) zarvo::host::Window* zarvo_make_window(
    const zarvo::host::AppContext& context, zarvo::host::WindowOptions options) {
    return new zarvo::host::WindowHost(context, std::move(options));
}
