/*
 * Gives the LSP tests an app with a real manager and runtime, and a host that records what the app
 * emits. Events arrive through deliver_event, which stores them under a lock and wakes wait_until;
 * the filters by server work on copies of that list. Tests acquire a scripted Python server
 * through the harness, then wait either for events or for a state of the manager's list.
 */
#include "lsp_harness.hpp"

#include "resolved_env.hpp"
#include "wire/uuid.hpp"

#include <csignal>
#include <cstdlib>
#include <thread>

namespace zarvo::lsp::testing {

namespace fs = std::filesystem;

bool RecordingHost::deliver_event(std::string message) {
    auto event = boost::json::parse(message).as_object();
    {
        std::lock_guard guard(lock_);
        // The payload is moved out of the parsed event, which is not used again.
        events_.push_back({std::string(event.at("event").as_string()), std::move(event.at("payload").as_object())});
    }
    changed_.notify_all();
    return true;
}

bool RecordingHost::wait_until(const std::function<bool()>& match, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::size_t seen = 0;
        {
            std::lock_guard guard(lock_);
            // The count is taken before match runs. An event that arrives between match and the
            // wait makes the count differ, so the wait returns at once and the wakeup is not lost.
            seen = events_.size();
        }
        // Called without the lock, because matchers use messages_of and stops_of, which take it
        // themselves. It runs again only after a new event, so a condition that changes without
        // one needs wait_for_snapshot.
        if (match()) return true;
        std::unique_lock guard(lock_);
        if (!changed_.wait_until(guard, deadline, [&] { return events_.size() != seen; })) return false;
    }
}

std::vector<RecordedEvent> RecordingHost::events() {
    std::lock_guard guard(lock_);
    return events_;
}

std::vector<std::string> RecordingHost::messages_of(const std::string& server_id) {
    std::vector<std::string> bodies;
    for (const auto& event : events()) {
        if (event.name == "lsp-server-message" && event.payload.at("server_id").as_string() == server_id) {
            bodies.emplace_back(event.payload.at("message").as_string());
        }
    }
    return bodies;
}

std::vector<boost::json::object> RecordingHost::stops_of(const std::string& server_id) {
    std::vector<boost::json::object> stops;
    for (const auto& event : events()) {
        if (event.name == "lsp-server-stopped" && event.payload.at("server_id").as_string() == server_id) {
            stops.push_back(event.payload);
        }
    }
    return stops;
}

Harness::Harness() {
    // Writing to a server that has already exited then fails with an error instead of killing the
    // test process.
    std::signal(SIGPIPE, SIG_IGN);
    dir = fs::temp_directory_path() / ("zarvo-lsp-" + wire::random_uuid());
    fs::create_directories(dir);
    app = std::make_unique<ipc::App>(host, runtime, ipc::AppPaths{dir / "config", dir / "data"});
    const char* path = std::getenv("PATH");
    app->states().manage(std::make_shared<ResolvedEnv>(path ? path : "/usr/bin:/bin"));
    ipc::EventRegistrations events;
    events.add<LspServerMessage>();
    events.add<LspServerStopped>();
    ipc::mount_event_table(*app, events);
}

Harness::~Harness() {
    // Servers are stopped while the runtime still runs, since block_on needs it; the directory
    // goes last. A server that cannot be stopped must not keep the rest from being cleaned up.
    for (const auto& info : manager.list()) {
        try {
            runtime.block_on(manager.stop(info.server_id));
        } catch (const LspError&) {
        }
    }
    runtime.shutdown();
    runtime.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

LspServerInfo Harness::acquire(const LspAcquireRequest& request, const LspSettings& settings) {
    return manager.acquire(*app, dir / "data", settings, request);
}

LspAcquireRequest Harness::fake_request(std::vector<std::string> args, std::string root_uri) {
    LspAcquireRequest request;
    request.language = "fake";
    request.root_uri = std::move(root_uri);
    // The script has to be Python's first argument; what follows it are the script's own options.
    args.insert(args.begin(), fake_server_path());
    request.command_override = LspCommandOverride{"/usr/bin/python3", std::move(args)};
    return request;
}

// Polls every 20 ms for up to 60 seconds. A server no longer listed cannot match.
bool Harness::wait_for_snapshot(const std::string& server_id, const std::function<bool(const LspServerInfo&)>& match) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        for (const auto& info : manager.list()) {
            if (info.server_id == server_id && match(info)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string fake_server_path() {
    std::string path = ZARVO_LSP_TEST_SOURCES;
    path.append("/fake_server.py");
    return path;
}

}  // namespace zarvo::lsp::testing
