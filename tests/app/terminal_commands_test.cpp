#include "../terminal/base64_decode.hpp"
#include "headless_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zarvo::testing {
namespace {

bool is_terminal_event(const boost::json::object& line, std::string_view type, const std::string& session_id) {
    const auto* event = line.if_contains("event");
    if (!event || !event->is_string() || event->as_string() != "terminal-event") return false;
    const auto& notice = line.at("payload").at("event").as_object();
    return notice.at("type").as_string() == type && notice.at("session_id").as_string() == session_id;
}

const boost::json::object& notice_of(const boost::json::object& line) {
    return line.at("payload").at("event").as_object();
}

// Every case starts the login shell that SHELL names, /bin/bash, in the session's fresh HOME.
class TerminalCommands : public ::testing::Test {
protected:
    std::string spawn_login_shell() {
        const auto answer =
            session.call("spawn_terminal", {{"shell", nullptr}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}});
        const auto& info = answer.at("ok").as_object();
        EXPECT_EQ(info.at("shell").as_string(), "/bin/bash");
        EXPECT_EQ(info.at("cwd").as_string(), "");
        return std::string(info.at("session_id").as_string());
    }

    /// Decoded "output" bytes of the session, without bracketed-paste switches and carriage returns, until `done`
    /// accepts them; fails on the deadline.
    std::string output_until(const std::string& id, const std::function<bool(const std::string&)>& done) {
        while (!done(output_)) {
            auto line = session.wait_for([&](const auto& l) { return is_terminal_event(l, "output", id); });
            if (!line) {
                ADD_FAILURE() << "the awaited output never came: " << output_;
                break;
            }
            const std::string data(notice_of(*line).at("data").as_string());
            EXPECT_EQ(data.size() % 4, 0u) << "unpadded base64: " << data;
            output_ += base64_decode(data);
            // bash switches bracketed paste on and off around each command line and the terminal ends
            // lines in "\r\n"; matching reads plain "\n"-separated lines.
            std::erase(output_, '\r');
            for (const std::string_view mode : {"\x1b[?2004h", "\x1b[?2004l"}) {
                for (auto at = output_.find(mode); at != std::string::npos; at = output_.find(mode, at)) {
                    output_.erase(at, mode.size());
                }
            }
        }
        return output_;
    }

    /// The exit code of the session's exit notice, checking that the notice comes once, that no
    /// output follows it and that the session is no longer listed.
    std::int64_t exit_code_of(const std::string& id) {
        const auto exited = session.wait_for([&](const auto& l) { return is_terminal_event(l, "exited", id); });
        if (!exited) {
            ADD_FAILURE() << "no exit notice for " << id;
            return -1000;
        }
        // The answer to a later command comes after everything the host wrote before it.
        EXPECT_TRUE(list_terminals().empty());
        const auto& lines = session.lines();
        std::size_t exit_at = lines.size();
        int exits = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (is_terminal_event(lines[i], "exited", id)) {
                ++exits;
                exit_at = i;
            }
        }
        EXPECT_EQ(exits, 1);
        for (std::size_t i = exit_at + 1; i < lines.size(); ++i) {
            EXPECT_FALSE(is_terminal_event(lines[i], "output", id));
        }
        const auto& notice = notice_of(*exited);
        EXPECT_EQ(boost::json::serialize(notice), R"({"type":"exited","session_id":")" + id + R"(","exit_code":)" +
                                                      std::to_string(notice.at("exit_code").as_int64()) + "}");
        return notice.at("exit_code").as_int64();
    }

    boost::json::array list_terminals() { return session.call("list_terminals").at("ok").as_array(); }

    HeadlessSession session{{"SHELL=/bin/bash"}};
    std::string output_;
};

TEST_F(TerminalCommands, LoginShellEchoesResizesAndExitsOnceAfterItsLastOutput) {
    const std::string id = spawn_login_shell();
    ASSERT_EQ(list_terminals().size(), 1u);
    EXPECT_EQ(list_terminals().at(0).at("session_id").as_string(), id);

    EXPECT_EQ(boost::json::serialize(session.call("write_terminal", {{"sessionId", id}, {"data", "echo hi\n"}})),
              R"({"id":4,"ok":null})");
    // The line echoed back as typed ends in "echo hi\n"; only the command's own output starts a line with "hi".
    output_until(id, [](const std::string& out) { return out.find("\nhi\n") != std::string::npos; });

    EXPECT_EQ(session.call("resize_terminal", {{"sessionId", id}, {"cols", 100}, {"rows", 30}}).at("ok"), nullptr);
    session.call("write_terminal", {{"sessionId", id}, {"data", "echo size=$(stty size)\n"}});
    output_until(id, [](const std::string& out) { return out.find("\nsize=30 100\n") != std::string::npos; });

    EXPECT_EQ(session.call("write_terminal", {{"sessionId", id}, {"data", "exit 3\n"}}).at("ok"), nullptr);
    EXPECT_EQ(exit_code_of(id), 3);
    for (const char* cmd : {"write_terminal", "resize_terminal"}) {
        const auto answer = session.call(cmd, {{"sessionId", id}, {"data", "x"}, {"cols", 1}, {"rows", 1}});
        EXPECT_EQ(boost::json::serialize(answer.at("err")), R"({"kind":"NotFound","details":")" + id + R"("})") << cmd;
    }
}

TEST_F(TerminalCommands, KillHangsTheShellUpAndItsExitNoticeFollowsOnce) {
    const std::string id = spawn_login_shell();
    session.call("write_terminal", {{"sessionId", id}, {"data", "echo ready\n"}});
    output_until(id, [](const std::string& out) { return out.find("\nready\n") != std::string::npos; });

    EXPECT_EQ(session.call("kill_terminal", {{"sessionId", id}}).at("ok"), nullptr);
    EXPECT_EQ(session.call("kill_terminal", {{"sessionId", id}}).at("ok"), nullptr);
    // bash dies of the hang-up, which the exit notice reports as 1.
    EXPECT_EQ(exit_code_of(id), 1);
}

// A shell that notes a hang-up without ending (bash does so at times on its way back to its prompt;
// here a shell that lets the first one pass) gets one more, so a closed terminal does not leave it
// running unseen.
TEST_F(TerminalCommands, AShellStillRunningAfterTheHangUpIsHungUpOnceMore) {
    const auto shell = session.home() / "lets-one-hang-up-pass";
    std::ofstream(shell) << "#!/bin/bash\n"
                            "trap 'echo caught-$((++hups)); [ $hups -ge 2 ] && exit 0' HUP\n"
                            "echo armed\n"
                            "while :; do sleep 0.05 & wait $!; done\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    const auto answer =
        session.call("spawn_terminal", {{"shell", shell.string()}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}});
    const std::string id(answer.at("ok").at("session_id").as_string());
    output_until(id, [](const std::string& out) { return out.find("armed\n") != std::string::npos; });

    EXPECT_EQ(session.call("kill_terminal", {{"sessionId", id}}).at("ok"), nullptr);
    const std::string out =
        output_until(id, [](const std::string& out) { return out.find("caught-2") != std::string::npos; });
    EXPECT_NE(out.find("caught-1\n"), std::string::npos) << out;
    EXPECT_EQ(exit_code_of(id), 0);
}

TEST_F(TerminalCommands, ShellThatCannotStartAnswersSpawnFailedAndLeavesNothing) {
    const auto answer =
        session.call("spawn_terminal", {{"shell", "/nonexistent/zsh"}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}});
    const auto& error = answer.at("err").as_object();
    EXPECT_EQ(error.at("kind"), "SpawnFailed");
    EXPECT_NE(error.at("details").as_string().find("/nonexistent/zsh"), std::string::npos)
        << boost::json::serialize(error);
    EXPECT_TRUE(list_terminals().empty());
}

TEST_F(TerminalCommands, UnknownSessionsAnswerNotFoundExceptKillWhichAnswersNull) {
    const std::string id = "no-such-session";
    struct Case {
        std::string cmd;
        boost::json::object args;
        const char* member;  // "ok" or "err"
        std::string value;   // serialised
    };
    const Case cases[] = {
        {"write_terminal",
         {{"sessionId", id}, {"data", "ls\n"}},
         "err",
         R"({"kind":"NotFound","details":"no-such-session"})"},
        {"resize_terminal",
         {{"sessionId", id}, {"cols", 10}, {"rows", 5}},
         "err",
         R"({"kind":"NotFound","details":"no-such-session"})"},
        {"kill_terminal", {{"sessionId", id}}, "ok", "null"},
        {"list_terminals", {}, "ok", "[]"},
    };
    for (const auto& c : cases) {
        const auto answer = session.call(c.cmd, c.args);
        const auto* value = answer.if_contains(c.member);
        ASSERT_TRUE(value) << c.cmd << ": " << boost::json::serialize(answer);
        EXPECT_EQ(boost::json::serialize(*value), c.value) << c.cmd;
    }
}

TEST_F(TerminalCommands, MistypedArgumentsAreRefusedBeforeAnyShellStarts) {
    const boost::json::object good{{"shell", "/bin/bash"}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}};
    struct Case {
        const char* key;
        boost::json::value value;
    };
    const Case cases[] = {
        {"cols", 1.5}, {"cols", -1}, {"rows", 65536}, {"shell", 5}, {"cols", nullptr},
    };
    for (const auto& c : cases) {
        auto args = good;
        args[c.key] = c.value;
        const auto answer = session.call("spawn_terminal", args);
        ASSERT_TRUE(answer.contains("err")) << boost::json::serialize(answer);
        const std::string text(answer.at("err").as_string());
        EXPECT_TRUE(text.starts_with(std::string("invalid args `") + c.key + "` for command `spawn_terminal`: "))
            << text;
    }
    auto missing = good;
    missing.erase("rows");
    EXPECT_EQ(session.call("spawn_terminal", missing).at("err"),
              "invalid args `rows` for command `spawn_terminal`: command spawn_terminal missing required key rows");
    EXPECT_TRUE(list_terminals().empty());
}

TEST_F(TerminalCommands, EndOfInputHangsUpEveryShellBeforeTheHostExits) {
    std::vector<long> pids;
    for (int i = 0; i < 2; ++i) {
        const std::string id = spawn_login_shell();
        // The typed line is echoed back after the prompt; only the printed one starts a line.
        session.call("write_terminal", {{"sessionId", id}, {"data", "printf 'pid=%s:done\\n' $$\n"}});
        const std::string out = output_until(id, [](const std::string& text) {
            const auto at = text.find("\npid=");
            return at != std::string::npos && text.find(":done", at) != std::string::npos;
        });
        const auto at = out.find("\npid=");
        ASSERT_NE(at, std::string::npos) << out;
        pids.push_back(std::stol(out.substr(at + 5)));
        output_.clear();
    }
    session.close_input();
    EXPECT_EQ(session.wait_exit(), 0);
    for (const long pid : pids) {
        // The host reaped its shells before exiting, so none of them exists any more.
        EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH) << pid;
    }
}

}  // namespace
}  // namespace zarvo::testing
