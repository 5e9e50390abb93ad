/*
 * Serves the application to a browser over HTTP and WebSocket on 127.0.0.1. BrowserHost::run binds
 * a port, prints the address with its token and runs the io loop. Each Connection checks a
 * request's credentials before it answers or hands its socket to a Page, which dispatches incoming
 * messages as calls and writes out what its transport has queued. The transports of open pages sit
 * in one set under a lock, through which deliver_event reaches them. The command set, the app and
 * the plug-ins must be in place before the first connection is accepted.
 */
#include "host/browser_host.hpp"

#include "host/page_handler.hpp"
#include "host/page_messages.hpp"
#include "host/plugins.hpp"
#include "host/scripted_dialogs.hpp"
#include "host/secret.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <set>
#include <fcntl.h>
#include <unistd.h>

namespace zarvo::host {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// 1 MiB for the body of one HTTP request.
constexpr std::size_t max_request_body = 1 << 20;
// 64 MiB for one WebSocket message, since calls from the page arrive that way and not as HTTP
// bodies.
constexpr std::size_t max_message = 64 << 20;

/// The value of `name` in a "k=v&k=v" or "k=v; k=v" list.
std::string_view find_pair(std::string_view list, std::string_view name, char separator) {
    while (!list.empty()) {
        std::size_t end = list.find(separator);
        std::string_view item = list.substr(0, end);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        // The '=' must follow the name directly, so "tokenx=1" is not taken for "token". The size
        // test comes first to keep the index in range.
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
            return item.substr(name.size() + 1);
        }
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
        // last item would be looked at forever.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace

// Connections, pages and the pending accept hold this by shared_ptr, so it outlives the handlers
// that use it. It only borrows the io_context. It is also the Desktop that run hands to Plugins.
struct BrowserHost::State : Desktop, std::enable_shared_from_this<State> {
    explicit State(asio::io_context& context) : io(context) {}

    // Declared before the acceptor, whose initialiser uses it.
    asio::io_context& io;
    tcp::acceptor acceptor{io};
    std::string token = fresh_secret();
    std::string authority;  // 127.0.0.1:PORT
    std::string origin;     // http://127.0.0.1:PORT
    AppContext context;
    FsScope asset_scope;
    ScriptedDialogs scripted{boost::json::array{}};
    // Borrowed, like `app`, and null until run sets them. Page::handle dereferences both without a
    // check.
    const ipc::CommandSet* commands = nullptr;
    ipc::App* app = nullptr;
    std::unique_ptr<Plugins> plugins;
    std::set<std::shared_ptr<QueueTransport>> pages;  // touched on the io thread only
    // Held for every use of `pages`: pages add and remove themselves while deliver_event may be
    // walking the set.
    std::mutex pages_lock;

    /// The verdict on a request's credentials: empty when it may pass.
    std::string refusal(const http::request<http::string_body>& request, bool needs_origin) const {
        // A browser that reached this port through another host name sends that name here and is
        // turned away, even though the name resolves to this machine.
        if (request[http::field::host] != authority) return "wrong Host";
        auto sent_origin = request[http::field::origin];
        // Browsers leave Origin out of ordinary navigation, so a plain request may lack it, but a
        // wrong one is refused. An upgrade must carry it, because the same-origin policy does not
        // stop other sites from opening WebSockets.
        if ((needs_origin || !sent_origin.empty()) && sent_origin != origin) return "wrong Origin";
        std::string_view target = request.target();
        std::size_t query = target.find('?');
        std::string_view from_query =
            query == std::string_view::npos ? std::string_view() : find_pair(target.substr(query + 1), "token", '&');
        std::string_view from_cookie = find_pair(request[http::field::cookie], "zarvo_token", ';');
        // Either place will do: the printed address carries the token in its query, and later
        // requests carry it in the cookie that set_headers gave out.
        if (!same_secret(from_query, token) && !same_secret(from_cookie, token)) return "missing or wrong token";
        return {};
    }

    HttpResponse answer(const http::request<http::string_body>& request) {
        std::string_view target = request.target();
        HttpResponse response;
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            response = {405, "text/plain", {}, "only GET"};
        } else if (target.starts_with("/asset/")) {
            auto range = request[http::field::range];
            // Cutting 6 characters removes "/asset" but keeps the next slash, so
            // "/asset/home/x.png" asks for "/home/x.png".
            response = serve_local_file(asset_scope, target.substr(6),
                                        range.empty() ? std::nullopt : std::optional<std::string_view>(range));
        } else {
            response = serve_page(target, "ws://" + authority);
        }
        return response;
    }

    template <class Body>
    void set_headers(http::response<Body>& out, const HttpResponse& response) const {
        // set() replaces a field of the same name, so the cache and cookie lines below win over
        // anything in response.headers.
        if (!response.content_type.empty()) out.set(http::field::content_type, response.content_type);
        for (const auto& [name, value] : response.headers) out.set(name, value);
        out.set(http::field::cache_control, "no-store");
        // Goes out with each answer that passed refusal; the 403 answer does not come through here
        // and so never hands out the token. HttpOnly hides it from scripts, and SameSite=Strict
        // keeps it off requests that other sites start.
        out.set(http::field::set_cookie, "zarvo_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    }

    // Keeps one accept outstanding and starts the next once the new connection has begun its first
    // read. The captured pointer keeps the State alive meanwhile.
    void accept() {
        acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            self->serve_connection(std::move(socket));
            self->accept();
        });
    }

    // One HTTP connection, which may carry several requests in turn. Only the handler of its
    // pending operation owns it, so when a handler starts nothing new the object goes away and its
    // socket closes.
    struct Connection : std::enable_shared_from_this<Connection> {
        std::shared_ptr<State> host;
        beast::tcp_stream stream;
        beast::flat_buffer buffer;
        std::unique_ptr<http::request_parser<http::string_body>> parser;
        Connection(std::shared_ptr<State> h, tcp::socket s) : host(std::move(h)), stream(std::move(s)) {}

        void read() {
            // A parser serves a single message, so each request gets a new one. `buffer` stays, as
            // it may already hold the start of the next request.
            parser = std::make_unique<http::request_parser<http::string_body>>();
            parser->header_limit(16 * 1024);
            parser->body_limit(max_request_body);
            http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return;
                self->handle(self->parser->release());
            });
        }

        void handle(http::request<http::string_body> request) {
            const bool upgrade = websocket::is_upgrade(request);
            // Comes before any serving or upgrading, so that nothing is reachable without the
            // credentials. An upgrade also demands an Origin.
            std::string why = host->refusal(request, upgrade);
            if (!why.empty()) {
                auto out =
                    std::make_shared<http::response<http::string_body>>(http::status::forbidden, request.version());
                out->set(http::field::content_type, "text/plain");
                out->body() = why;
                out->prepare_payload();
                out->keep_alive(false);
                // The handler captures `out` because the message must live until the write has
                // finished.
                http::async_write(stream, *out, [self = shared_from_this(), out](beast::error_code, std::size_t) {
                    beast::error_code ignored;
                    self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                });
                return;
            }
            if (upgrade && request.target().starts_with("/ipc")) {
                // The socket moves to the Page and no further read starts here, so this Connection
                // ends. The request goes along because the handshake needs its headers.
                std::make_shared<Page>(host, stream.release_socket())->start(std::move(request));
                return;
            }
            HttpResponse response = host->answer(request);
            if (response.file) {
                // Written in the serializer's small pieces straight from the file.
                auto out = std::make_shared<http::response<http::file_body>>(static_cast<http::status>(response.status),
                                                                             request.version());
                host->set_headers(*out, response);
                beast::file file;
                // release() gives up the descriptor, which `file` now owns and closes; closing it
                // in both places could hit an unrelated file.
                file.native_handle(response.file->fd.release());
                beast::error_code ec;
                out->body().reset(std::move(file), ec);
                if (!ec) {
                    send(std::move(out), request.keep_alive());
                    return;
                }
                // Nothing has been sent yet at this point, so a failed hand-over can still become
                // a proper 500.
                response = {500, "text/plain", {{"X-Content-Type-Options", "nosniff"}}, {}, {}};
            }
            auto out = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status),
                                                                           request.version());
            host->set_headers(*out, response);
            out->body() = std::move(response.body);
            send(std::move(out), request.keep_alive());
        }

        template <class Body>
        void send(std::shared_ptr<http::response<Body>> out, bool keep_alive) {
            // Sets the length fields from the body, so the body has to be complete by now.
            out->prepare_payload();
            out->keep_alive(keep_alive);
            http::async_write(stream, *out, [self = shared_from_this(), out](beast::error_code ec, std::size_t) {
                // The next request is read only after this answer is written, which keeps answers
                // in request order. Otherwise nothing holds the Connection any longer and it
                // closes.
                if (!ec && out->keep_alive()) self->read();
            });
        }
    };

    // One browser page on its WebSocket. Its pending reads and writes keep it alive; the transport
    // may outlive it.
    struct Page : std::enable_shared_from_this<Page> {
        std::shared_ptr<State> host;
        websocket::stream<beast::tcp_stream> socket;
        beast::flat_buffer buffer;
        std::shared_ptr<QueueTransport> transport;
        // The bytes being sent. They must not change until the write completes, which
        // `write_pending` ensures.
        std::string writing;
        bool write_pending = false;

        Page(std::shared_ptr<State> h, tcp::socket s) : host(std::move(h)), socket(std::move(s)) {}
        // Whatever still holds the transport (a channel of a running call) must not wake a page that is gone.
        ~Page() {
            if (transport) transport->close();
        }

        // Only posts the work: flush uses the socket and `write_pending` without a lock, so it has
        // to run on the socket's executor and not wherever the message was queued.
        static void wake(void* target) {
            auto* page = static_cast<Page*>(target);
            asio::post(page->socket.get_executor(), [self = page->shared_from_this()] { self->flush(); });
        }

        void start(http::request<http::string_body> request) {
            socket.read_message_max(max_message);
            // The transport gets a bare pointer, since an owning one would form a cycle with
            // `transport` and neither would ever be freed.
            transport = std::make_shared<QueueTransport>(&Page::wake, this);
            socket.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
                if (ec) return self->transport->close();
                {
                    // Joins the set only after the handshake succeeded, so events are not queued
                    // for a page that never opened. The inner block releases the lock before
                    // reading starts.
                    std::lock_guard guard(self->host->pages_lock);
                    self->host->pages.insert(self->transport);
                }
                self->read();
            });
        }

        void read() {
            socket.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->closed();
                std::string text = beast::buffers_to_string(self->buffer.data());
                // Without this the next message would be appended to the bytes of this one.
                self->buffer.consume(self->buffer.size());
                // Runs before the next read starts, so messages are dispatched in the order they
                // arrive.
                self->handle(text);
                self->read();
            });
        }

        void handle(const std::string& text) {
            std::string error, id_json;
            auto request = parse_page_request(text, error, id_json);
            if (!request) {
                // A malformed message gets an error answer and the socket stays open. Serialising
                // the text as a JSON string escapes any quotes in it.
                transport->post(answer_message(
                    id_json, false, boost::json::serialize(boost::json::string("invalid request: " + error))));
                return;
            }
            // std::move is only a cast here: id_json is read for the sink before invocation() runs
            // and can take the request's fields.
            ipc::Invocation invocation =
                std::move(*request).invocation(ipc::Responder(transport->sink(request->id_json)), transport);
            // Every browser page calls under the label "main", the same label the configured
            // window has.
            dispatch_call(*host->commands, *host->app, *host->plugins, Caller{"main", true}, std::move(invocation));
        }

        void flush() {
            // A WebSocket stream allows one write at a time. Messages queued during a write are
            // picked up by the flush in its completion handler.
            if (write_pending) return;
            writing = transport->queue().take_batch();
            if (writing.empty()) return;
            write_pending = true;
            socket.text(true);
            socket.async_write(asio::buffer(writing), [self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->write_pending = false;
                if (ec) return self->closed();
                self->flush();
            });
        }

        // The page's socket ended, however it went (closed, its tab killed, its process crashed).
        void closed() {
            // A failed read and a failed write can both lead here, so this may run twice for one
            // page; erasing an absent transport does nothing.
            transport->close();
            host->plugins->page_gone(*transport);
            // Taken only now, so that page_gone runs without the lock.
            std::lock_guard guard(host->pages_lock);
            host->pages.erase(transport);
        }
    };

    void serve_connection(tcp::socket socket) {
        // read() calls shared_from_this, which works only once a shared_ptr owns the object, so it
        // cannot be called from the constructor.
        std::make_shared<Connection>(shared_from_this(), std::move(socket))->read();
    }

    // Desktop: scripted answers, nothing shown --------------------------------------------------

    boost::json::value open_dialog(const OpenDialogOptions&) override { return scripted.answer_open(); }
    bool confirm_dialog(const MessageDialogOptions&) override { return scripted.answer_confirm(); }
    // Reports success without touching a clipboard, as open_url does without opening anything, so
    // callers carry on as if it had worked.
    bool write_clipboard(const std::string&) override { return true; }
    bool open_url(const std::string&) override { return true; }
    void start_dragging() override {}
    void toggle_maximize() override {}
    void listen_close_requests(bool) override {}
    // Stopping the loop makes run return; both arguments are ignored.
    void quit(bool, int) override { io.stop(); }
};

// The hint 1 tells Asio that one thread runs the loop. `state_` is built from `*io_`, so `io_`
// must be declared first in the class.
BrowserHost::BrowserHost(const AppContext& context, boost::json::array scripted_dialogs)
    : io_(std::make_unique<asio::io_context>(1)), state_(std::make_shared<State>(*io_)) {
    state_->context = context;
    state_->asset_scope = FsScope{context.config.asset_scope, {}};
    state_->scripted = ScriptedDialogs(std::move(scripted_dialogs));
}

BrowserHost::~BrowserHost() = default;

bool BrowserHost::deliver_event(std::string message) {
    std::lock_guard guard(state_->pages_lock);
    // The last page takes the message itself: with one page open, nothing is copied.
    for (auto page = state_->pages.begin(); page != state_->pages.end();) {
        // Taken before the iterator moves on, so that the comparison with end() can tell whether
        // this is the last page. With no page open the message is dropped and the result is still
        // true.
        const auto& transport = *page;
        if (++page == state_->pages.end()) {
            transport->post(std::move(message));
        } else {
            transport->post(message);
        }
    }
    return true;
}

bool BrowserHost::maximize_window(std::string_view) { return false; }

void BrowserHost::run(const ipc::CommandSet& commands, ipc::App& app, std::function<void()> setup) {
    State& s = *state_;
    s.commands = &commands;
    s.app = &app;
    s.plugins = std::make_unique<Plugins>(app, s, main_capability());
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(endpoint.protocol());
    s.acceptor.bind(endpoint);
    s.acceptor.listen();
    s.authority = "127.0.0.1:" + std::to_string(s.acceptor.local_endpoint().port());
    s.origin = "http://" + s.authority;
    std::printf("%s/?token=%s\n", s.origin.c_str(), s.token.c_str());
    // Output to a pipe is buffered, so without the flush a program waiting for the address might
    // not see it.
    std::fflush(stdout);

    asio::signal_set signals(s.io, SIGINT, SIGTERM);
    signals.async_wait([&s](beast::error_code, int) { s.io.stop(); });
    // Its own descriptor, so that Asio can close it; close-on-exec like every other, so that no
    // program the application starts holds the page's input open.
    asio::posix::stream_descriptor input(s.io, ::fcntl(0, F_DUPFD_CLOEXEC, 0));
    // What arrives on standard input is thrown away; only its end or an error matters, and that
    // stops the host.
    std::array<char, 512> sink{};
    // Captures itself and other locals by reference. That holds because the handlers run only
    // inside io.run() below, before this function returns.
    std::function<void()> watch_input = [&] {
        input.async_read_some(asio::buffer(sink), [&](beast::error_code ec, std::size_t) {
            if (ec) return s.io.stop();
            watch_input();
        });
    };
    watch_input();
    // Runs before the first accept, so no page can make a call until setup is done. A browser that
    // connects earlier waits in the listen queue.
    setup();
    s.accept();
    s.io.run();
    // Once the loop has stopped, no handler will run to close the remaining pages, so their
    // transports are closed here.
    std::lock_guard guard(s.pages_lock);
    for (const auto& page : s.pages) page->close();
}

}  // namespace zarvo::host
