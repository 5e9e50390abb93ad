#pragma once
// The browser test host (`zarvo --serve`): the embedded frontend and the page's calls over HTTP
// and one WebSocket, so headless Chromium can run end-to-end tests. Bound to 127.0.0.1 only.
//
//   - The first line on standard output is the page's URL: http://127.0.0.1:PORT/?token=T, with a
//     fresh 256-bit token T. Every request must carry it, in the query ("token=") or in the
//     cookie "zarvo_token" that the first page answer sets; it is compared in constant time.
//   - "Host" must be exactly 127.0.0.1:PORT and "Origin", when sent (and always for the
//     WebSocket), exactly http://127.0.0.1:PORT.
//   - GET /ipc upgrades to the WebSocket: each text frame in is one request
//     {"id","cmd","args"}; each frame out is one batch, a JSON array of messages (see
//     page_messages.hpp), in order.
//   - GET /asset/<percent-encoded path> serves a local file as the window's "asset" scheme does.
//   - Dialogs answer from a scripted list (`scripted_dialogs`), first to last; null once it runs out.
// The host serves until its standard input ends or it receives SIGTERM or SIGINT.

#include "host/app_config.hpp"
#include "ipc/app.hpp"
#include "ipc/command.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/json/array.hpp>

#include <functional>
#include <memory>

namespace zarvo::host {

class BrowserHost : public ipc::Host {
public:
    BrowserHost(const AppContext& context, boost::json::array scripted_dialogs);
    ~BrowserHost() override;

    bool deliver_event(std::string message) override;
    bool maximize_window(std::string_view label) override;

    /// Listens, prints the URL line, runs `setup`, then serves on this thread until told to stop.
    void run(const ipc::CommandSet& commands, ipc::App& app, std::function<void()> setup);

    struct State;

private:
    // Declared before the state: the handlers still queued when the host ends hold the state, and
    // the context frees them, and with them the state, when it goes.
    std::unique_ptr<boost::asio::io_context> io_;
    std::shared_ptr<State> state_;
};

}  // namespace zarvo::host
