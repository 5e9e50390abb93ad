#include "headless_session.hpp"
#include "support/test_directories.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace zarvo::testing {
namespace {

bool is_event(const boost::json::object& line, std::string_view name) {
    const auto* event = line.if_contains("event");
    return event && event->is_string() && event->as_string() == name;
}

TEST(HeadlessHost, AnswersEveryCallExactlyOnceInOrderAndShutsDownAtEndOfInput) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    std::vector<int> ids;
    for (int i = 0; i < 40; ++i) {
        ids.push_back(session.send(i % 3 == 0 ? "no_such_command" : "get_shell_env_status"));
    }
    session.close_input();
    EXPECT_EQ(session.wait_exit(), 0);

    std::vector<std::int64_t> answered;
    for (const auto& line : session.lines()) {
        if (const auto* id = line.if_contains("id")) answered.push_back(id->as_int64());
    }
    // Main-thread commands answer in call order, each once.
    ASSERT_EQ(answered.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(answered[i], ids[i]);
}

TEST(HeadlessHost, UnknownAndMalformedCallsAreAnsweredWithTheirTexts) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    struct Case {
        std::string line;
        std::string expected;  // the serialised answer line
    };
    const Case cases[] = {
        {R"({"id":1,"cmd":"Get_shell_env_status","args":{}})", R"({"id":1,"err":"Command Get_shell_env_status not found"})"},
        {R"({"id":2,"cmd":"get_shell_env_status ","args":{}})", R"({"id":2,"err":"Command get_shell_env_status  not found"})"},
        {R"({"id":3,"cmd":"get_shell_env_statu"})", R"({"id":3,"err":"Command get_shell_env_statu not found"})"},
        {R"({"id":4,"cmd":7})", R"({"id":4,"err":"invalid request line: expected an object with \"id\", \"cmd\" and \"args\""})"},
        {R"({"id":5,"cmd":"get_shell_env_status","args":[1]})",
         R"({"id":5,"err":"invalid request line: expected an object with \"id\", \"cmd\" and \"args\""})"},
    };
    for (const auto& c : cases) {
        session.send_line(c.line);
        int id = static_cast<int>(boost::json::parse(c.line).as_object().at("id").as_int64());
        EXPECT_EQ(boost::json::serialize(session.answer(id)), c.expected) << c.line;
    }
}

TEST(HeadlessHost, StatusReadsKeyFreeEvenFromABytesPayload) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    ASSERT_TRUE(session.wait_for([](const auto& line) { return is_event(line, "path-resolved"); }));
    session.send_line(R"({"id":9,"cmd":"get_shell_env_status","args":"raw bytes"})");
    EXPECT_EQ(boost::json::serialize(session.answer(9)), R"({"id":9,"ok":"timed_out"})");
}

// The login shell is replaced by small scripts that behave as the case needs.
class LoginShellProbe : public ::testing::Test {
protected:
    std::string script(const std::string& body) {
        const std::string path = (dir_ / ("shell-" + std::to_string(++count_))).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_ = zarvo::testing::make_temp_directory("zarvo-fake-shell");
    int count_ = 0;
};

TEST_F(LoginShellProbe, SettlesOnceAndReportsTheOutcome) {
    struct Case {
        std::string name;
        std::vector<std::string> environment;
        std::string status;
        std::string path;  // empty: the seed stays
    };
    const std::vector<Case> cases = {
        {"simulated timeout", {"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1"}, "timed_out", ""},
        {"a PATH printed with blanks around it",
         {"SHELL=" + script("[ \"$1\" = -ilc ] || exit 9; printf '  /usr/bin:/bin\\n'")}, "hydrated", "/usr/bin:/bin"},
        {"a word without a slash", {"SHELL=" + script("printf 'nothing'")}, "failed", ""},
        {"a PATH but a failing exit", {"SHELL=" + script("printf '/usr/bin'; exit 1")}, "failed", ""},
        {"empty output", {"SHELL=" + script("exit 0")}, "failed", ""},
        {"a shell that cannot be started", {"SHELL=/nonexistent/shell"}, "failed", ""},
        {"an empty SHELL", {"SHELL="}, "failed", ""},
    };
    for (const auto& c : cases) {
        HeadlessSession session(c.environment);
        auto event = session.wait_for([](const auto& line) { return is_event(line, "path-resolved"); });
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(boost::json::serialize(event->at("payload")), "{\"status\":\"" + c.status + "\"}") << c.name;
        EXPECT_EQ(session.call("get_shell_env_status").at("ok").as_string(), c.status) << c.name;
        session.close_input();
        EXPECT_EQ(session.wait_exit(), 0) << c.name;
        int events = 0;
        for (const auto& line : session.lines()) events += is_event(line, "path-resolved") ? 1 : 0;
        EXPECT_EQ(events, 1) << c.name;
    }
}

}  // namespace
}  // namespace zarvo::testing
