// Sharing, reference counts, release, stop, restart and send against the scripted fake server.
#include "lsp_harness.hpp"
#include "lsp/settings.hpp"
#include "runtime/pipe_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace zarvo::lsp::testing {
namespace {

LspError error_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const LspError& e) {
        return e;
    }
    ADD_FAILURE() << "no LspError";
    return {};
}

const std::vector<std::string> hang = {"--hang"};

TEST(Sharing, SameKeySharesAndAnotherIdentityStartsASecondServer) {
    Harness h;
    auto request = Harness::fake_request(hang);
    request.environment_identity = "/envs/a";
    auto first = h.acquire(request);
    auto second = h.acquire(request);
    EXPECT_EQ(first.server_id, second.server_id);
    EXPECT_EQ(first.ref_count, 1u);
    EXPECT_EQ(second.ref_count, 2u);
    EXPECT_EQ(second.session_key,
              "fake-override|file:///w|/envs/a|/usr/bin/python3|[\"" + fake_server_path() + "\",\"--hang\"]");
    EXPECT_EQ(second.resolution_source, LspResolutionSource::override_);
    EXPECT_EQ(second.status, LspServerStatus::running);

    request.environment_identity = "/envs/b";
    auto other = h.acquire(request);
    EXPECT_NE(other.server_id, first.server_id);
    EXPECT_EQ(h.manager.list().size(), 2u);
}

// The user edits the args of an override in the settings file while its server runs: the next
// editor gets a server started with the new args, the editors before keep theirs, and editors
// after share the new one.
TEST(Sharing, EditedOverrideArgsStartTheNextServerWithThem) {
    Harness h;
    const std::filesystem::path config = h.dir / "config";
    std::filesystem::create_directories(config);
    auto edit_settings = [&](const std::string& greeting) {
        const auto message = h.dir / (greeting + ".msg");
        std::ofstream(message, std::ios::binary) << "Content-Length: " << greeting.size() << "\r\n\r\n" << greeting;
        const boost::json::array args = {fake_server_path().c_str(), "--stdout-file", message.c_str(), "--hang"};
        const boost::json::object fake = {{"command", "/usr/bin/python3"}, {"args", args}};
        std::ofstream(config / "lsp.json")
            << boost::json::serialize(boost::json::object{{"languages", {{"fake", fake}}}});
    };
    LspAcquireRequest request;
    request.language = "fake";
    request.root_uri = "file:///w";
    auto greetings_of = [&](const std::string& server_id) {
        return h.host.wait_until([&] { return !h.host.messages_of(server_id).empty(); }) ? h.host.messages_of(server_id)
                                                                                         : std::vector<std::string>{};
    };

    edit_settings("before");
    const auto first = h.acquire(request, load_lsp_settings(config));
    EXPECT_EQ(greetings_of(first.server_id), std::vector<std::string>{"before"});

    edit_settings("after");
    const auto second = h.acquire(request, load_lsp_settings(config));
    ASSERT_NE(second.server_id, first.server_id);
    EXPECT_EQ(second.ref_count, 1u);
    EXPECT_EQ(greetings_of(second.server_id), std::vector<std::string>{"after"});

    EXPECT_EQ(h.acquire(request, load_lsp_settings(config)).server_id, second.server_id);
    const auto listed = h.manager.list();
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& info : listed) {
        EXPECT_EQ(info.status, LspServerStatus::running);
        EXPECT_EQ(info.ref_count, info.server_id == first.server_id ? 1u : 2u);
    }
}

TEST(Sharing, AbsentAndEmptyIdentityShareOneKey) {
    Harness h;
    auto request = Harness::fake_request(hang);
    auto first = h.acquire(request);
    request.environment_identity = "";
    EXPECT_EQ(h.acquire(request).server_id, first.server_id);
}

TEST(Release, CountsDownThenStopsThenAnswersNotFound) {
    Harness h;
    auto request = Harness::fake_request(hang);
    auto info = h.acquire(request);
    h.acquire(request);
    h.run(h.manager.release(info.server_id));
    auto listed = h.manager.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].ref_count, 1u);
    h.run(h.manager.release(info.server_id));
    EXPECT_TRUE(h.manager.list().empty());
    auto error = error_of([&] { h.run(h.manager.release(info.server_id)); });
    EXPECT_EQ(error, (LspError{LspErrorKind::not_found, info.server_id}));
}

TEST(Stop, IgnoresTheCountAndKillsAServerThatWillNotExit) {
    Harness h;
    auto request = Harness::fake_request(hang);  // ignores SIGTERM and the end of its input
    auto info = h.acquire(request);
    h.acquire(request);
    h.acquire(request);
    h.run(h.manager.stop(info.server_id));
    EXPECT_TRUE(h.manager.list().empty());
    // The mapping went with it: the next acquire starts a fresh server.
    EXPECT_NE(h.acquire(request).server_id, info.server_id);
    EXPECT_EQ(error_of([&] { h.run(h.manager.stop("no-such-id")); }),
              (LspError{LspErrorKind::not_found, "no-such-id"}));
}

// A server whose output another process still holds open when it is stopped: its reader is
// cancelled, and a cancelled reader reports nothing (the stop is not a read failure).
TEST(Stop, ACancelledReaderReportsNothing) {
    Harness h;
    LspAcquireRequest request;
    request.language = "fake";
    request.root_uri = "file:///w";
    // The background sleep keeps the output pipe open past the stop and ends by itself.
    request.command_override = LspCommandOverride{"/bin/sh", {"-c", "sleep 5 & exec sleep 60"}};
    auto info = h.acquire(request);
    h.run(h.manager.stop(info.server_id));
    EXPECT_TRUE(h.manager.list().empty());
    for (const auto& stop : h.host.stops_of(info.server_id)) {
        EXPECT_FALSE(std::string(stop.at("reason").as_string()).starts_with("read failed")) << stop;
    }
}

TEST(Restart, NewIdKeepsTheCountAndCountsTheRestart) {
    struct Case {
        int acquires;
        std::uint32_t expected_ref;
    };
    for (const Case c : {Case{3, 3}, Case{1, 1}}) {
        Harness h;
        auto request = Harness::fake_request(hang);
        LspServerInfo info;
        for (int i = 0; i < c.acquires; ++i) info = h.acquire(request);
        auto restarted = h.run(h.manager.restart(*h.app, h.dir / "data", LspSettings{}, info.server_id));
        EXPECT_NE(restarted.server_id, info.server_id);
        EXPECT_EQ(restarted.ref_count, c.expected_ref);
        EXPECT_EQ(restarted.restart_count, 1u);
        auto listed = h.manager.list();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].server_id, restarted.server_id);
        // The session now leads to the new server.
        EXPECT_EQ(h.acquire(request).server_id, restarted.server_id);
    }
}

// An acquire while a restart waits for the old server to exit finds no server and starts one; the
// restart must join it rather than start a second that takes the session, leaving the first running
// and unreachable.
TEST(Restart, AnAcquireDuringTheRestartSharesTheOneServerLeft) {
    Harness h;
    auto request = Harness::fake_request(hang);  // its stop waits for the kill
    auto info = h.acquire(request);
    std::thread restarting([&] {
        auto restarted = h.run(h.manager.restart(*h.app, h.dir / "data", LspSettings{}, info.server_id));
        EXPECT_EQ(restarted.ref_count, 2u);
    });
    while (!h.manager.list().empty()) std::this_thread::yield();
    auto acquired = h.acquire(request);
    restarting.join();
    auto listed = h.manager.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].server_id, acquired.server_id);
    EXPECT_EQ(listed[0].ref_count, 2u);
    h.run(h.manager.release(acquired.server_id));
    h.run(h.manager.release(acquired.server_id));
    EXPECT_TRUE(h.manager.list().empty());
}

TEST(Send, EchoedMessagesArriveInOrder) {
    Harness h;
    auto info = h.acquire(Harness::fake_request({"--echo"}));
    for (int i = 0; i < 200; ++i) h.run(h.manager.send(info.server_id, "{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(h.host.wait_until([&] { return h.host.messages_of(info.server_id).size() == 200; }));
    auto messages = h.host.messages_of(info.server_id);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(messages[i], "{\"n\":" + std::to_string(i) + "}");
    EXPECT_EQ(error_of([&] { h.run(h.manager.send("nobody", "{}")); }), (LspError{LspErrorKind::not_found, "nobody"}));
}

TEST(Send, MessagesLargerThanThePipeAndSmallOnesBehindThemKeepTheirOrder) {
    // A message the pipe cannot take whole is finished by the writer task; each one sent after it,
    // however small, waits behind it instead of going into the pipe first.
    Harness h;
    auto info = h.acquire(Harness::fake_request({"--echo"}));
    std::vector<std::string> sent;
    for (int i = 0; i < 40; ++i) {
        const std::string filler(i % 2 == 0 ? zarvo::runtime::large_pipe + 300 * 1024 : 0, 'f');
        sent.push_back("{\"n\":" + std::to_string(i) + ",\"f\":\"" + filler + "\"}");
        h.run(h.manager.send(info.server_id, sent.back()));
    }
    ASSERT_TRUE(h.host.wait_until([&] { return h.host.messages_of(info.server_id).size() == sent.size(); }));
    EXPECT_EQ(h.host.messages_of(info.server_id), sent);
}

TEST(Send, SendersOnSeveralThreadsEachKeepTheirOwnOrder) {
    // Each thread writes into the pipe itself while nothing waits, and queues behind whatever does;
    // whichever way a message goes, no thread's messages overtake one another.
    Harness h;
    auto info = h.acquire(Harness::fake_request({"--echo"}));
    constexpr int senders = 4;
    constexpr int per_sender = 60;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < senders; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < per_sender; ++i) {
                    const std::string filler(i % 10 == 0 ? 200 * 1024 : 8, 'f');
                    h.run(h.manager.send(info.server_id, "{\"t\":" + std::to_string(t) + ",\"n\":" + std::to_string(i) +
                                                             ",\"f\":\"" + filler + "\"}"));
                }
            });
        }
    }
    ASSERT_TRUE(h.host.wait_until([&] { return h.host.messages_of(info.server_id).size() == senders * per_sender; }));
    std::vector<int> next(senders, 0);
    for (const std::string& message : h.host.messages_of(info.server_id)) {
        const auto parsed = boost::json::parse(message).as_object();
        const auto t = static_cast<int>(parsed.at("t").as_int64());
        EXPECT_EQ(parsed.at("n").as_int64(), next[t]) << "sender " << t;
        next[t] = static_cast<int>(parsed.at("n").as_int64()) + 1;
    }
}

TEST(Send, SendsRacingAStopEndOrFailAndTheRuntimeQuitsCleanly) {
    // Sends that meet the stop at any point end one way or the other: written, or refused because
    // the server is gone or its input closed; none is left waiting on a writer that has ended.
    Harness h;
    auto info = h.acquire(Harness::fake_request({"--echo"}));
    std::atomic<int> answered{0};
    std::atomic<bool> stopped{false};
    std::jthread sender([&] {
        const std::string body = "{\"f\":\"" + std::string(64 * 1024, 'f') + "\"}";
        while (!stopped.load()) {
            try {
                h.run(h.manager.send(info.server_id, body));
            } catch (const LspError& e) {
                EXPECT_TRUE(e.kind == LspErrorKind::not_found || e.kind == LspErrorKind::send_failed) << e.details;
            }
            ++answered;
        }
    });
    ASSERT_TRUE(h.host.wait_until([&] { return !h.host.messages_of(info.server_id).empty(); }));
    h.run(h.manager.stop(info.server_id));
    const int at_stop = answered.load();
    // The sender keeps getting answers after the stop: a refusal each time.
    while (answered.load() < at_stop + 3) std::this_thread::yield();
    stopped = true;
    sender.join();
    EXPECT_TRUE(h.manager.list().empty());
    EXPECT_THROW(h.run(h.manager.send(info.server_id, "{}")), LspError);
}

TEST(Send, AFailedWriteClosesTheChannelAndUnsharesTheServer) {
    Harness h;
    auto request = Harness::fake_request({"--close-stdin", "--hang"});
    auto info = h.acquire(request);
    // Written into a pipe nobody reads: the writer fails and ends.
    ASSERT_TRUE(h.wait_for_snapshot(info.server_id, [&](const LspServerInfo&) {
        try {
            h.run(h.manager.send(info.server_id, "{}"));
        } catch (const LspError&) {
        }
        auto listed = h.manager.list();
        return !listed.empty() && listed[0].last_error.has_value();
    }));
    EXPECT_EQ(h.manager.list()[0].last_error->rfind("write failed: Broken pipe", 0), 0u)
        << *h.manager.list()[0].last_error;
    EXPECT_EQ(error_of([&] { h.run(h.manager.send(info.server_id, "{}")); }),
              (LspError{LspErrorKind::send_failed, "server stdin channel closed"}));
    EXPECT_NE(h.acquire(request).server_id, info.server_id);
}

TEST(Spawn, AMissingWorkingDirectoryFailsAndLeavesNothing) {
    Harness h;
    auto request = Harness::fake_request(hang);
    request.root_path = (h.dir / "absent").string();
    auto error = error_of([&] { h.acquire(request); });
    EXPECT_EQ(error.kind, LspErrorKind::spawn_failed);
    EXPECT_EQ(error.details.rfind("/usr/bin/python3: ", 0), 0u) << error.details;
    EXPECT_TRUE(h.manager.list().empty());
}

// A server script that writes the name of the folder it was made in to the file named by its first
// argument, so a case can tell which of two same-named programs ran.
void write_name_script(const std::filesystem::path& script, const std::string& name) {
    std::filesystem::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\necho " << name << " > \"$1\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// Runs a case from another working directory and puts ours back after it.
struct WorkingDirectory {
    std::filesystem::path before = std::filesystem::current_path();
    explicit WorkingDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~WorkingDirectory() { std::filesystem::current_path(before); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
};

// With "." on the PATH, the server named by its bare name is the file found from our own directory:
// a file of the same name planted in the workspace the server starts in is never run.
TEST(Spawn, AServerFoundAlongARelativePathEntryIsNeverOnePlantedInTheWorkspace) {
    const std::string our_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ".:/usr/bin:/bin", 1);
    Harness h;
    ::setenv("PATH", our_path.c_str(), 1);
    const auto marker = h.dir / "ran";
    for (const char* folder : {"ours", "work"}) write_name_script(h.dir / folder / "zarvo-probe-server", folder);
    const WorkingDirectory in_ours(h.dir / "ours");

    LspAcquireRequest request;
    request.language = "fake";
    request.root_uri = "file:///w";
    request.root_path = (h.dir / "work").string();
    request.command_override = LspCommandOverride{"zarvo-probe-server", {marker.string()}};
    const auto info = h.acquire(request);
    ASSERT_TRUE(h.host.wait_until([&] { return !h.host.stops_of(info.server_id).empty(); }));
    std::ifstream ran(marker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ran), {}), "ours\n");
}

// An override written as a relative path is the file found from our own directory, also when the
// server starts in the workspace, which may hold a file of the same name or none.
TEST(Spawn, ARelativeOverrideRunsTheFileItWasFoundAs) {
    Harness h;
    const auto marker = h.dir / "ran";
    for (const char* folder : {"ours", "work", "empty"}) {
        std::filesystem::create_directories(h.dir / folder);
        if (std::string(folder) != "empty") write_name_script(h.dir / folder / "tools" / "serve", folder);
    }
    const WorkingDirectory in_ours(h.dir / "ours");

    for (const char* workspace : {"work", "empty"}) {
        std::filesystem::remove(marker);
        LspAcquireRequest request;
        request.language = "fake";
        request.root_uri = std::string("file:///") + workspace;
        request.root_path = (h.dir / workspace).string();
        request.command_override = LspCommandOverride{"tools/serve", {marker.string()}};
        const auto info = h.acquire(request);
        EXPECT_TRUE(std::filesystem::path(info.command).is_absolute()) << info.command;
        ASSERT_TRUE(h.host.wait_until([&] { return !h.host.stops_of(info.server_id).empty(); })) << workspace;
        std::ifstream ran(marker);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ran), {}), "ours\n") << workspace;
    }
}

TEST(Storm, SixteenAcquiresStartOneServerAndSixteenReleasesStopItOnce) {
    Harness h;
    const auto request = Harness::fake_request(hang);
    std::vector<LspServerInfo> infos(16);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 16; ++i) threads.emplace_back([&, i] { infos[i] = h.acquire(request); });
    }
    for (const auto& info : infos) EXPECT_EQ(info.server_id, infos[0].server_id);
    auto listed = h.manager.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].ref_count, 16u);

    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 16; ++i) {
            threads.emplace_back([&] {
                try {
                    h.run(h.manager.release(infos[0].server_id));
                } catch (const LspError&) {
                    ++failures;
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(h.manager.list().empty());
    // A server stopped by its last holder's release is not reported as a crash.
    for (const auto& stop : h.host.stops_of(infos[0].server_id)) EXPECT_FALSE(stop.at("unexpected").as_bool());
}

TEST(Environment, PathAndVirtualEnvFollowTheRequest) {
    Harness h;
    const auto venv = h.dir / "venv";
    std::filesystem::create_directories(venv);
    std::ofstream(venv / "pyvenv.cfg") << "home = /usr/bin\n";
    const auto not_venv = h.dir / "conda";
    std::filesystem::create_directories(not_venv / "pyvenv.cfg");

    auto value = [](const std::optional<std::vector<std::string>>& env, const std::string& name) {
        std::optional<std::string> found;
        if (!env) return found;
        for (const auto& entry : *env) {
            if (entry.starts_with(name + "=")) found = entry.substr(name.size() + 1);
        }
        return found;
    };
    LspAcquireRequest request;
    request.language = "python";
    EXPECT_FALSE(server_environment(request, "").has_value());
    EXPECT_EQ(value(server_environment(request, "/a:/b"), "PATH"), "/a:/b");

    request.environment_path = "/e";
    EXPECT_EQ(value(server_environment(request, ""), "PATH"), "/e/bin:/e/Scripts:/e/Library/bin:/e:");
    EXPECT_EQ(value(server_environment(request, "/usr/bin"), "PATH"), "/e/bin:/e/Scripts:/e/Library/bin:/e:/usr/bin");

    request.environment_path = venv.string();
    EXPECT_EQ(value(server_environment(request, ""), "VIRTUAL_ENV"), venv.string());
    request.language = "r";
    EXPECT_NE(value(server_environment(request, ""), "VIRTUAL_ENV"), venv.string());
    request.language = "python";
    request.environment_path = not_venv.string();
    EXPECT_NE(value(server_environment(request, ""), "VIRTUAL_ENV"), not_venv.string());
    request.environment_path = "/odd:dir";
    EXPECT_FALSE(server_environment(request, "/usr/bin").has_value());
}

}  // namespace
}  // namespace zarvo::lsp::testing
