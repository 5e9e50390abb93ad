#pragma once
// A real application handle around an LspManager, with a host that records the events it is given.

#include "ipc/app.hpp"
#include "ipc/events.hpp"
#include "lsp/manager.hpp"
#include "runtime/runtime.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo::lsp::testing {

struct RecordedEvent {
    std::string name;
    boost::json::object payload;
};

class RecordingHost : public ipc::Host {
public:
    bool deliver_event(std::string message) override;
    bool maximize_window(std::string_view) override { return true; }

    /// Waits until `match` holds, checking again at each new event; false after `limit` (a hang guard only).
    bool wait_until(const std::function<bool()>& match, std::chrono::seconds limit = std::chrono::seconds(60));
    std::vector<RecordedEvent> events();
    /// The "lsp-server-message" bodies of one server, in order.
    std::vector<std::string> messages_of(const std::string& server_id);
    /// The "lsp-server-stopped" payloads of one server.
    std::vector<boost::json::object> stops_of(const std::string& server_id);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

/// A temporary directory with the application's directories inside it, removed at the end.
class Harness {
public:
    Harness();
    ~Harness();

    LspServerInfo acquire(const LspAcquireRequest& request, const LspSettings& settings = {});
    /// Runs an operation of the manager on the runtime and waits for it.
    template <class T>
    T run(boost::asio::awaitable<T> op) {
        return runtime.block_on(std::move(op));
    }
    /// An acquire request whose override starts the fake server with `args`.
    static LspAcquireRequest fake_request(std::vector<std::string> args, std::string root_uri = "file:///w");
    /// Polls the listed snapshot of `server_id` until `match` holds (a hang guard of 60 s).
    bool wait_for_snapshot(const std::string& server_id, const std::function<bool(const LspServerInfo&)>& match);

    std::filesystem::path dir;
    runtime::Runtime runtime{2, 2};
    RecordingHost host;
    std::unique_ptr<ipc::App> app;
    LspManager manager;
};

/// The fake server script.
std::string fake_server_path();

}  // namespace zarvo::lsp::testing
