/*
 * Checks how a kernel's message becomes the one event the frontend receives, or none. Messages are
 * built in memory and passed to kernel_event_for_message together with a session id and the cell
 * the message belongs to, where an empty cell id means that no cell is known. Message type, cell
 * and parent id together decide between cell output, captured output, status, comm and unhandled
 * events. The last test covers CellRoutes, the lookup from a parent's message id to such a cell
 * id.
 */
#include "kernel/lifecycle/routing.hpp"
#include "kernel/client/requests.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace zarvo::kernel {
namespace {

namespace json = boost::json;

const std::string session = "sess-1";

// Builds just the parts routing looks at. With no parent given the parent header stays an empty
// object, without a msg_id member. The content has to be valid JSON, as json::parse throws
// otherwise, but it need not be an object.
JupyterMessage message(std::string_view type, std::string_view content, std::string_view parent = "",
                       std::vector<std::string> buffers = {}) {
    JupyterMessage m;
    m.header = {{"msg_id", "m"}, {"msg_type", type}};
    if (!parent.empty()) m.parent_header = {{"msg_id", parent}};
    m.content = json::parse(content);
    m.buffers = std::move(buffers);
    return m;
}

JsonMap object(std::string_view text) { return json_object_to_map(json::parse(text)); }

TEST(Routing, StatusTextsMapToStates) {
    // Texts are matched with their case, so "Busy" is as unknown as "unknown" and falls back to
    // idle. Several texts may share a state, as "terminating" and "dead" do.
    const std::vector<std::pair<std::string, ExecutionState>> cases = {
        {"starting", ExecutionState::starting},
        {"busy", ExecutionState::busy},
        {"idle", ExecutionState::idle},
        {"restarting", ExecutionState::restarting},
        {"autorestarting", ExecutionState::restarting},
        {"terminating", ExecutionState::dead},
        {"dead", ExecutionState::dead},
        {"unknown", ExecutionState::idle},
        {"Busy", ExecutionState::idle},
        {"", ExecutionState::idle},
    };
    for (const auto& [text, state] : cases) {
        EXPECT_EQ(execution_state_from_kernel(text), state) << text;
        // The same table must hold for a whole status message, which needs neither a parent nor a
        // cell to be reported.
        EXPECT_EQ(kernel_event_for_message(message("status", R"({"execution_state": ")" + text + "\"}"), session, ""),
                  KernelFrontendEvent(StatusChangedEvent{session, state}))
            << text;
    }
    // A status without an execution_state reads as idle, and the given cell does not turn it into
    // a cell event.
    EXPECT_EQ(kernel_event_for_message(message("status", "{}"), session, "C"),
              KernelFrontendEvent(StatusChangedEvent{session, ExecutionState::idle}));
}

TEST(Routing, OutputsGoToTheCellThenToCaptureElseNowhere) {
    const auto stream = message("stream", R"({"name": "stdout", "text": "hi\n"})", "exec-1");
    const CellOutput out = StreamOutput{StreamName::stdout_, "hi\n"};
    EXPECT_EQ(kernel_event_for_message(stream, session, "cell-C"),
              KernelFrontendEvent(CellOutputEvent{session, "cell-C", "exec-1", out}));
    // Without a cell, the parent id alone is enough to hand the output to whoever captures that
    // execution.
    EXPECT_EQ(kernel_event_for_message(stream, session, ""),
              KernelFrontendEvent(OutputCaptureEvent{session, "exec-1", out}));
    // With neither cell nor parent nothing says where the output belongs, so there is no event at
    // all.
    EXPECT_EQ(kernel_event_for_message(message("stream", R"({"name": "stdout", "text": "x"})"), session, ""),
              std::nullopt);
    // A known cell is sufficient by itself: the output is still delivered when the parent id is
    // empty.
    EXPECT_EQ(route_output_event(session, "cell-C", "", out),
              KernelFrontendEvent(CellOutputEvent{session, "cell-C", "", out}));
}

// Expected holds only the output; the test wraps it in the cell event, which is the same for every
// case.
struct OutputCase {
    std::string name;
    JupyterMessage message;
    CellOutput expected;
};

TEST(Routing, EachOutputKindIsFilledFromItsMessage) {
    // Absent or null fields read as defaults: no traceback gives an empty list, and a missing or
    // null execution count gives 0. The last flag of DisplayDataOutput is true only for
    // update_display_data. The count 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    const std::vector<OutputCase> cases = {
        {"stderr", message("stream", R"({"name": "stderr", "text": "e"})", "p"),
         StreamOutput{StreamName::stderr_, "e"}},
        {"unknown stream name reads as stdout", message("stream", R"({"name": "log", "text": "l"})", "p"),
         StreamOutput{StreamName::stdout_, "l"}},
        {"execute_result",
         message("execute_result", R"({"execution_count": 4, "data": {"text/plain": "2"}, "metadata": {"m": 1}})", "p"),
         ExecuteResultOutput{4, object(R"({"text/plain": "2"})"), object(R"({"m": 1})")}},
        {"display_data without transient",
         message("display_data", R"({"data": {"text/plain": "a"}, "metadata": {}})", "p"),
         DisplayDataOutput{object(R"({"text/plain": "a"})"), {}, std::nullopt, false}},
        {"display_data with display id",
         message("display_data", R"({"data": {}, "metadata": {}, "transient": {"display_id": "d1"}})", "p"),
         DisplayDataOutput{{}, {}, std::string("d1"), false}},
        {"update_display_data",
         message("update_display_data",
                 R"({"data": {"text/plain": "b"}, "metadata": {}, "transient": {"display_id": "d1"}})", "p"),
         DisplayDataOutput{object(R"({"text/plain": "b"})"), {}, std::string("d1"), true}},
        {"error",
         message("error", R"({"ename": "ZeroDivisionError", "evalue": "division by zero", "traceback": ["a", "b"]})",
                 "p"),
         ErrorOutput{"ZeroDivisionError", "division by zero", {"a", "b"}}},
        {"error without traceback", message("error", R"({"ename": "E", "evalue": ""})", "p"), ErrorOutput{"E", "", {}}},
        {"clear_output", message("clear_output", R"({"wait": true})", "p"), ClearOutput{true}},
        {"execute_input", message("execute_input", R"j({"code": "print(1)", "execution_count": 7})j", "p"),
         ExecuteInputOutput{"print(1)", 7}},
        {"execute_reply ok", message("execute_reply", R"({"status": "ok", "execution_count": 7})", "p"),
         ExecuteReplyOutput{ExecuteStatus::ok, 7}},
        {"aborted reply without a count", message("execute_reply", R"({"status": "aborted"})", "p"),
         ExecuteReplyOutput{ExecuteStatus::abort, 0}},
        {"null count", message("execute_reply", R"({"status": "error", "execution_count": null})", "p"),
         ExecuteReplyOutput{ExecuteStatus::error, 0}},
        {"unknown status reads as error", message("execute_reply", R"({"status": "weird", "execution_count": 1})", "p"),
         ExecuteReplyOutput{ExecuteStatus::error, 1}},
        {"count beyond 32 bits keeps the low bits",
         message("execute_input", R"({"code": "", "execution_count": 4294967297})", "p"), ExecuteInputOutput{"", 1}},
    };
    for (const auto& c : cases) {
        // Every case uses parent "p" and cell "C", so a mismatch points to the output itself.
        EXPECT_EQ(kernel_event_for_message(c.message, session, "C"),
                  KernelFrontendEvent(CellOutputEvent{session, "C", "p", c.expected}))
            << c.name;
    }
}

TEST(Routing, ExecutionNoticesNeedAKnownCell) {
    // The parent "p" is known here, and a stream message would go to capture. The input notice and
    // the reply are dropped instead, because they mean something only to a cell.
    EXPECT_EQ(
        kernel_event_for_message(message("execute_input", R"({"code": "x", "execution_count": 1})", "p"), session, ""),
        std::nullopt);
    EXPECT_EQ(kernel_event_for_message(message("execute_reply", R"({"status": "aborted"})", "p"), session, ""),
              std::nullopt);
}

TEST(Routing, CommMessagesCarryTheirBuffersAsBase64InFrameOrder) {
    // The bytes 00 01 02 encode to AAEC without padding, while the five bytes of "hello" need one
    // "=". The buffers stay out of the data and keep the order of their frames.
    EXPECT_EQ(kernel_event_for_message(message("comm_open", R"({"comm_id": "c1", "target_name": "jupyter.widget",
                                                   "data": {"state": {}}, "target_module": null})",
                                               "p", {std::string("\x00\x01\x02", 3), "hello"}),
                                       session, ""),
              KernelFrontendEvent(CommMessageEvent{
                  session, CommOpen{"c1", "jupyter.widget", object(R"({"state": {}})"), {"AAEC", "aGVsbG8="}}}));
    // The cell "C" leaves no trace in the event: comm messages are addressed by comm_id, not by
    // cell.
    EXPECT_EQ(
        kernel_event_for_message(message("comm_msg", R"({"comm_id": "c1", "data": {"method": "update"}})", "", {"ab"}),
                                 session, "C"),
        KernelFrontendEvent(CommMessageEvent{session, CommMsg{"c1", object(R"({"method": "update"})"), {"YWI="}}}));
    // Data that is no object, here the number 5, reads as an empty map and the message is still
    // delivered.
    EXPECT_EQ(kernel_event_for_message(message("comm_msg", R"({"comm_id": "c2", "data": 5})"), session, ""),
              KernelFrontendEvent(CommMessageEvent{session, CommMsg{"c2", {}, {}}}));
    // A buffer sent with comm_close does not appear in the expected event.
    EXPECT_EQ(kernel_event_for_message(message("comm_close", R"({"comm_id": "c1", "data": {}})", "", {"ignored"}),
                                       session, ""),
              KernelFrontendEvent(CommMessageEvent{session, CommClose{"c1", {}}}));
}

TEST(Routing, OtherMessagesAreUnhandledOnIopubWithoutContent) {
    // The type is passed on verbatim, even when empty. The content {"a": 1} is not: the event
    // holds null in its place.
    for (std::string type : {"iopub_welcome", "shutdown_reply", "debug_event", ""}) {
        EXPECT_EQ(kernel_event_for_message(message(type, R"({"a": 1})", "p"), session, "C"),
                  KernelFrontendEvent(UnhandledMessageEvent{session, JupyterChannel::iopub, type, nullptr}))
            << type;
    }
}

TEST(Routing, ContentThatIsNoObjectReadsAsEmpty) {
    // An array has no members to read, so the stream name falls back to stdout and the text to an
    // empty string, as if both were missing.
    EXPECT_EQ(kernel_event_for_message(message("stream", "[1, 2]", "p"), session, "C"),
              KernelFrontendEvent(CellOutputEvent{session, "C", "p", StreamOutput{StreamName::stdout_, ""}}));
}

TEST(CellRoutes, FindsTheCellOfAParentAndKeepsTheEntry) {
    CellRoutes routes;
    routes.insert("exec-1", "cell-A");
    routes.insert("exec-2", "cell-B");
    routes.insert("exec-1", "cell-C");  // a repeated id replaces
    EXPECT_EQ(cell_id_for_parent(routes, message("stream", "{}", "exec-1")), "cell-C");
    // Asked a second time on purpose: a lookup must not consume the entry, since one execution
    // sends many messages with the same parent.
    EXPECT_EQ(cell_id_for_parent(routes, message("stream", "{}", "exec-1")), "cell-C");
    EXPECT_EQ(cell_id_for_parent(routes, message("stream", "{}", "exec-2")), "cell-B");
    // An unknown parent and, below, an absent one both give the empty id, which routing takes as
    // "no known cell".
    EXPECT_EQ(cell_id_for_parent(routes, message("stream", "{}", "other")), "");
    EXPECT_EQ(cell_id_for_parent(routes, message("stream", "{}")), "");
}

}  // namespace
}  // namespace zarvo::kernel
