/*
 * Drives a real ipykernel through the host's commands: connect, execute, restart, disconnect and
 * quit, plus the errors that bad calls answer. SetUp gives each test a host of its own, and tests
 * that need a kernel pass the session id from connect to the later commands. Answers are fetched
 * by request id, while a cell's outputs arrive as separate events picked out by cell_output. The
 * check on running order reads the full history instead, because waits look for one line at a
 * time.
 */
#include "headless_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Null for an answer or another kind of event. The pointer leads into the line it was given, so
// that object has to outlive it.
const boost::json::object* kernel_event(const boost::json::object& line) {
    const auto* name = line.if_contains("event");
    if (!name || !name->is_string() || name->as_string() != "kernel-event") return nullptr;
    return &line.at("payload").at("event").as_object();
}

/// The cell_output event of `cell_id` whose output has the wire type `output_type`.
std::function<bool(const boost::json::object&)> cell_output(std::string cell_id, std::string output_type) {
    return [cell_id = std::move(cell_id), output_type = std::move(output_type)](const boost::json::object& line) {
        const auto* event = kernel_event(line);
        // The type is checked first because at throws on a missing key, and other event types need
        // not have a cell_id or an output.
        return event && event->at("type").as_string() == "cell_output" && event->at("cell_id").as_string() == cell_id &&
               event->at("output").at("type").as_string() == output_type;
    };
}

class KernelCommands : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so session_ is not used while it is null.
    void SetUp() override {
        if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
        session_ = std::make_unique<HeadlessSession>(
            std::vector<std::string>{"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=", "PATH=/usr/bin:/bin"});
        // Just the folder is made; connecting works without a notebook file in it.
        notebook_dir_ = session_->home() / "project";
        fs::create_directories(notebook_dir_);
    }

    // Returns an empty string on failure, which callers assert on: the ASSERT macros need a
    // function that returns void.
    std::string connect() {
        auto answer = session_->call(
            "connect_kernel",
            {{"kernel", python_kernel_offer()}, {"notebookPath", (notebook_dir_ / "analysis.ipynb").string()}}, 60s);
        EXPECT_TRUE(answer.contains("ok")) << boost::json::serialize(answer);
        if (!answer.contains("ok")) return {};
        return std::string(answer.at("ok").at("session_id").as_string());
    }

    std::unique_ptr<HeadlessSession> session_;
    fs::path notebook_dir_;
};

TEST_F(KernelCommands, ACellRunsInTheNotebooksFolderAndItsOutputsFollowAsEvents) {
    const std::string session_id = connect();
    ASSERT_FALSE(session_id.empty());

    auto listed = session_->call("list_active_kernels");
    ASSERT_EQ(listed.at("ok").as_array().size(), 1u) << boost::json::serialize(listed);
    EXPECT_EQ(listed.at("ok").as_array()[0].at("session_id").as_string(), session_id);

    // One cell yields both kinds of output: print gives the stream text, and the last line, being
    // a bare expression, gives the execute_result.
    auto sent = session_->call(
        "execute_request", {{"sessionId", session_id}, {"cellId", "c1"}, {"code", "import os\nprint(1)\nos.getcwd()"}});
    ASSERT_TRUE(sent.contains("ok")) << boost::json::serialize(sent);
    const std::string msg_id(sent.at("ok").as_string());

    auto input = session_->wait_for(cell_output("c1", "execute_input"));
    ASSERT_TRUE(input);
    EXPECT_EQ(kernel_event(*input)->at("parent_msg_id").as_string(), msg_id);
    auto stream = session_->wait_for(cell_output("c1", "stream"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(kernel_event(*stream)->at("output").at("text").as_string(), "1\n");
    auto result = session_->wait_for(cell_output("c1", "execute_result"));
    ASSERT_TRUE(result);
    // text/plain holds Python's repr of the string, so the path comes in single quotes.
    const std::string cwd_repr = "'" + notebook_dir_.string() + "'";
    EXPECT_EQ(kernel_event(*result)->at("output").at("data").at("text/plain").as_string(), cwd_repr);
    auto reply = session_->wait_for(cell_output("c1", "execute_reply"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(kernel_event(*reply)->at("output").at("status").as_string(), "ok");

    auto gone = session_->call("disconnect_kernel", {{"sessionId", session_id}}, 30s);
    EXPECT_TRUE(gone.contains("ok")) << boost::json::serialize(gone);
    EXPECT_EQ(session_->call("list_active_kernels").at("ok").as_array().size(), 0u);
}

TEST_F(KernelCommands, CellsSentTogetherRunInTheOrderTheyWereSent) {
    const std::string session_id = connect();
    ASSERT_FALSE(session_id.empty());
    // What Run All does: every cell is sent before any answer is read.
    constexpr int cells = 40;
    std::vector<int> requests;
    for (int i = 0; i < cells; ++i) {
        requests.push_back(session_->send("execute_request", {{"sessionId", session_id},
                                                              {"cellId", "c" + std::to_string(i)},
                                                              {"code", "print(" + std::to_string(i) + ")"}}));
    }
    for (int id : requests) EXPECT_TRUE(session_->answer(id, 60s).contains("ok"));
    // The answers do not show that the cells ran, so this waits for the reply of c39, the last one
    // sent.
    ASSERT_TRUE(session_->wait_for(cell_output("c" + std::to_string(cells - 1), "execute_reply"), 60s));

    std::vector<std::string> started;
    // The history keeps claimed lines too, in arrival order. A kernel publishes execute_input as
    // it starts a cell, so these ids give the running order, and comparing whole vectors also
    // catches a lost or repeated cell.
    for (const auto& line : session_->lines()) {
        const auto* event = kernel_event(line);
        if (event && event->at("type").as_string() == "cell_output" &&
            event->at("output").at("type").as_string() == "execute_input") {
            started.emplace_back(event->at("cell_id").as_string());
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < cells; ++i) expected.push_back("c" + std::to_string(i));
    EXPECT_EQ(started, expected);
}

// What Restart and Run All does: the restart and the cells after it are sent before any answer is
// read. The cells run in the restarted kernel (a fresh one: the name set before is gone), each to
// its reply; none is lost to the old kernel the restart ends.
TEST_F(KernelCommands, CellsSentRightAfterARestartRunInTheRestartedKernel) {
    const std::string session_id = connect();
    ASSERT_FALSE(session_id.empty());
    // Later rounds restart a kernel that was itself restarted, under the same session id.
    for (int round = 0; round < 3; ++round) {
        // The round is part of the cell ids (set0, after0, set1), so a wait cannot match a line
        // left over from an earlier round.
        const std::string tag = std::to_string(round);
        auto set = session_->call("execute_request",
                                  {{"sessionId", session_id}, {"cellId", "set" + tag}, {"code", "before = 1"}}, 60s);
        ASSERT_TRUE(set.contains("ok")) << boost::json::serialize(set);
        // The name must exist before the restart is sent; otherwise the False expected below would
        // prove nothing.
        ASSERT_TRUE(session_->wait_for(cell_output("set" + tag, "execute_reply"), 60s));
        const int restart = session_->send("restart_kernel", {{"sessionId", session_id}});
        const int cell = session_->send(
            "execute_request",
            {{"sessionId", session_id}, {"cellId", "after" + tag}, {"code", "print('before' in globals())"}});
        EXPECT_TRUE(session_->answer(restart, 60s).contains("ok")) << "round " << round;
        EXPECT_TRUE(session_->answer(cell, 60s).contains("ok")) << "round " << round;
        auto stream = session_->wait_for(cell_output("after" + tag, "stream"), 60s);
        ASSERT_TRUE(stream) << "round " << round << ": the cell sent after the restart never ran";
        EXPECT_EQ(kernel_event(*stream)->at("output").at("text").as_string(), "False\n") << "round " << round;
        ASSERT_TRUE(session_->wait_for(cell_output("after" + tag, "execute_reply"), 60s)) << "round " << round;
    }
}

TEST_F(KernelCommands, BadCallsAnswerTheirErrorRecords) {
    struct Case {
        const char* command;
        boost::json::object args;
        // Compared as text with the serialized error, so the order of the keys counts: kind, then
        // details.
        std::string answer;
    };
    // Both bad offers are copies of a working one with only argv changed, so their other fields
    // cannot cause the error.
    boost::json::object no_argv = python_kernel_offer();
    no_argv["argv"] = boost::json::array{};
    boost::json::object missing_program = python_kernel_offer();
    missing_program["argv"] = boost::json::array{"/nonexistent/kernel", "{connection_file}"};
    const Case cases[] = {
        {"execute_request",
         {{"sessionId", "nope"}, {"cellId", "c"}, {"code", "1"}},
         R"({"kind":"NotFound","details":"nope"})"},
        {"interrupt_kernel", {{"sessionId", "nope"}}, R"({"kind":"NotFound","details":"nope"})"},
        {"connect_kernel",
         {{"kernel", no_argv}, {"notebookPath", ""}},
         R"({"kind":"Protocol","details":"Empty argv in kernelspec"})"},
        {"connect_kernel",
         {{"kernel", missing_program}, {"notebookPath", ""}},
         R"({"kind":"ExecutionFailed","details":"Spawn kernel '/nonexistent/kernel': No such file or directory"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = session_->call(c.command, c.args, 60s);
        ASSERT_TRUE(answer.contains("err")) << boost::json::serialize(answer);
        EXPECT_EQ(boost::json::serialize(answer.at("err")), c.answer);
    }
    // A malformed kernel offer is the dispatcher's argument error, and nothing was started.
    auto malformed = session_->call("connect_kernel", {{"kernel", "python3"}, {"notebookPath", ""}});
    ASSERT_TRUE(malformed.contains("err"));
    // Here err is a plain string, not a record with kind and details as in the cases above.
    EXPECT_TRUE(malformed.at("err").is_string()) << boost::json::serialize(malformed);
    // This covers the two failed connects in the table as well: none of them left a session
    // behind.
    EXPECT_EQ(session_->call("list_active_kernels").at("ok").as_array().size(), 0u);
}

TEST_F(KernelCommands, QuittingStopsTheKernelAndRemovesItsConnectionFile) {
    const std::string session_id = connect();
    ASSERT_FALSE(session_id.empty());
    std::vector<fs::path> connection_files;
    // The path has to be found while the host still runs, since quitting removes the file. The
    // session id in the name picks out this kernel's file.
    for (const auto& entry : fs::recursive_directory_iterator(session_->home())) {
        if (entry.path().filename() == "kernel-" + session_id + ".json") connection_files.push_back(entry.path());
    }
    ASSERT_EQ(connection_files.size(), 1u);
    session_->close_input();
    // Status 0 rules out a timeout (-1) and an end by signal (above 128). The file is checked
    // after the exit, when the host has finished its cleanup.
    EXPECT_EQ(session_->wait_exit(30s), 0);
    EXPECT_FALSE(fs::exists(connection_files[0]));
}

}  // namespace
}  // namespace zarvo::testing
