#pragma once
// A small blocking HTTP and WebSocket client for the tests that talk to servers we start
// (the browser test host, WebKitWebDriver): every header is the test's to choose.

#include <boost/json/value.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::testing {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  ///< names in lower case
    std::string body;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// One request on a fresh connection to `address`:`port`. "Host" is sent only as `headers`
/// give it. Throws boost::system::system_error when the connection fails or closes early.
HttpReply http_request(const std::string& address, unsigned short port, const std::string& method,
                       const std::string& target, const HeaderList& headers, const std::string& body = {},
                       std::chrono::seconds timeout = std::chrono::seconds(120));

/// A JSON request to a local server (WebDriver's protocol): the parsed answer body and status.
std::pair<int, boost::json::value> json_request(unsigned short port, const std::string& method,
                                                const std::string& target, const boost::json::value* body = nullptr);

class WebSocketClient {
public:
    /// The handshake on `target` with `headers`; throws when it is refused.
    WebSocketClient(unsigned short port, const std::string& target, const HeaderList& headers);
    ~WebSocketClient();
    void send(const std::string& text);
    /// The next message; throws when the connection closes or `timeout` passes.
    std::string receive(std::chrono::seconds timeout = std::chrono::seconds(60));

    /// Messages a reader took off the connection in one batch but has not handed out yet.
    std::deque<boost::json::object> held;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarvo::testing
