/*
 * Makes blocking HTTP requests and holds WebSocket connections on top of Boost.Beast. Each HTTP
 * request opens its own connection and io_context, and the JSON helper is a layer over the plain
 * one. A WebSocket client connects and shakes hands in its constructor, then keeps its socket and
 * io_context for later calls. No background thread runs: receive() drives the context itself, and
 * once it has timed out the connection is closed for good.
 */
#include "http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cctype>

namespace zarvo::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

}  // namespace

HttpReply http_request(const std::string& address, unsigned short port, const std::string& method,
                       const std::string& target, const HeaderList& headers, const std::string& body,
                       std::chrono::seconds timeout) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(timeout);
    stream.connect(tcp::endpoint(asio::ip::make_address(address), port));
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    // set() replaces an earlier field of the same name, so the last entry wins when a name is
    // listed twice.
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    // Derives the length header from the body, so it must come after the body is assigned.
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // 256u << 20 is 268,435,456 bytes; a longer body makes the read fail instead of being cut
    // short.
    parser.body_limit(256u << 20);
    http::read(stream, buffer, parser);
    auto response = parser.release();
    HttpReply reply;
    reply.status = static_cast<int>(response.result_int());
    for (const auto& field : response) {
        std::string name(field.name_string());
        // The cast to unsigned char matters because tolower() is undefined for negative values.
        // Lowering also merges spellings: a field that arrives twice keeps only its last value.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(field.value());
    }
    reply.body = std::move(response.body());
    // The reply is already complete here, so an error from a peer that has closed first must not
    // throw and lose it.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return reply;
}

std::pair<int, boost::json::value> json_request(unsigned short port, const std::string& method,
                                                const std::string& target, const boost::json::value* body) {
    HeaderList headers{{"Host", "127.0.0.1:" + std::to_string(port)}};
    std::string text;
    // A null pointer sends no body and no Content-Type, whereas a pointer to a JSON null sends the
    // text "null".
    if (body) {
        headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        text = boost::json::serialize(*body);
    }
    HttpReply reply = http_request("127.0.0.1", port, method, target, headers, text);
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(reply.body, ec);
    // An answer that is not JSON is returned as a JSON string, so the caller still gets its status
    // and text; an empty body comes back as "".
    if (ec) parsed = boost::json::string(reply.body);
    return {reply.status, std::move(parsed)};
}

// io is declared before socket because the socket is built on it and must be destroyed first.
struct WebSocketClient::State {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> socket{io};
};

WebSocketClient::WebSocketClient(unsigned short port, const std::string& target, const HeaderList& headers)
    : state_(std::make_unique<State>()) {
    auto& lowest = beast::get_lowest_layer(state_->socket);
    lowest.expires_after(std::chrono::seconds(60));
    lowest.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // The deadline set for connecting would otherwise still be running and could end a later
    // asynchronous read in receive().
    lowest.expires_never();
    // The handshake calls this on its upgrade request, so it must be set beforehand; the headers
    // are captured by copy because the stream stores the callable.
    state_->socket.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
        for (const auto& [name, value] : headers) request.set(name, value);
    }));
    state_->socket.handshake("127.0.0.1:" + std::to_string(port), target);
}

WebSocketClient::~WebSocketClient() {
    beast::error_code ignored;
    beast::get_lowest_layer(state_->socket).socket().close(ignored);
}

void WebSocketClient::send(const std::string& text) {
    state_->socket.text(true);
    state_->socket.write(asio::buffer(text));
}

std::string WebSocketClient::receive(std::chrono::seconds timeout) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    // The synchronous read has no deadline of its own; an async read bounded by the io_context's
    // run time stands in for one.
    bool done = false;
    // The handler writes to locals by reference, so this function must not leave while the read is
    // pending.
    state_->socket.async_read(buffer, [&](beast::error_code result, std::size_t) {
        ec = result;
        done = true;
    });
    // A context that ran out of work stays stopped, and without the restart the next run_for()
    // would return at once.
    state_->io.restart();
    state_->io.run_for(timeout);
    if (!done) {
        // Closing the socket makes the pending read finish with an error, and the second run lets
        // its handler complete while buffer, ec and done still exist.
        beast::get_lowest_layer(state_->socket).socket().close(ec);
        state_->io.restart();
        state_->io.run();
        throw std::runtime_error("no message within the wait");
    }
    if (ec) throw boost::system::system_error(ec);
    return beast::buffers_to_string(buffer.data());
}

}  // namespace zarvo::testing
