#pragma once
// The browser test host started for real (`zarvo --serve`) and a page's calls over its socket,
// for the tests that meet the host as the page does.

#include "http_client.hpp"
#include "test_process.hpp"

#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace zarvo::testing {

/// One running `zarvo --serve` with its own home, and what it printed of its address.
struct BrowserServer {
    TemporaryDirectory home;
    std::unique_ptr<TestProcess> process;
    unsigned short port = 0;
    std::string token;
    std::string authority;
    std::string origin;

    /// Starts the host with `args` after "--serve" and reads its address line.
    explicit BrowserServer(const std::vector<std::string>& args = {});

    HttpReply get(const std::string& target, HeaderList headers) const;
    /// The page's socket, opened with the right token and origin.
    std::unique_ptr<WebSocketClient> open_page() const;
};

/// The next answer on the page's socket (messages that are no answer, such as events, pass by).
boost::json::object next_answer(WebSocketClient& page);

/// Sends one call over the page's socket without waiting; its id.
int send_call(WebSocketClient& page, const std::string& cmd, boost::json::object args);

/// One call over the page's socket; its answer message.
boost::json::object call(WebSocketClient& page, const std::string& cmd, boost::json::object args);

/// The whole contents of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

}  // namespace zarvo::testing
