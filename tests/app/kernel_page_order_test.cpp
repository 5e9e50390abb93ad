// A running kernel's events as the page's socket brings them from the browser test host, which
// hands the page what each round of the kernel connection read in one message: none is lost,
// repeated or moved, and the run's statuses frame its output.

#include "browser_session.hpp"
#include "headless_session.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zarvo::testing;

TEST(BrowserHostKernel, EveryEventOfARunReachesThePageOnceAndInOrder) {
    if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
    BrowserServer server;
    auto page = server.open_page();
    const auto connected =
        call(*page, "connect_kernel",
             {{"kernel", python_kernel_offer()}, {"notebookPath", (server.home.path() / "a.ipynb").string()}});
    ASSERT_TRUE(connected.contains("ok")) << boost::json::serialize(connected);
    const auto session = connected.at("ok").at("session_id");

    // Lines printed one by one, flushed: hundreds of messages, many readable at once.
    constexpr int lines = 300;
    const int id = send_call(*page, "execute_request",
                             {{"sessionId", session},
                              {"cellId", "c"},
                              {"code", "for i in range(" + std::to_string(lines) + "):\n    print(i, flush=True)"}});
    // What the page hears of the run, in arrival order: "answer", "busy"/"idle", "input", "reply", the stream text.
    std::vector<std::string> heard;
    std::string text, expected;
    for (int i = 0; i < lines; ++i) expected += std::to_string(i) + "\n";
    bool replied = false;
    while (!(replied && !heard.empty() && heard.back() == "idle" && text.size() >= expected.size())) {
        const boost::json::value batch = boost::json::parse(page->receive());
        for (const auto& m : batch.as_array()) {
            const auto& message = m.as_object();
            if (const auto* answered = message.if_contains("id")) {
                if (*answered == id) heard.emplace_back("answer");
                continue;
            }
            if (message.at("event") != "kernel-event") continue;
            const auto& event = message.at("payload").at("event").as_object();
            if (event.at("session_id") != session) continue;
            if (event.at("type") == "status_changed") {
                heard.emplace_back(event.at("execution_state").as_string());
            } else if (event.at("type") == "cell_output" && event.at("cell_id") == "c") {
                const auto& output = event.at("output").as_object();
                const std::string type(output.at("type").as_string());
                if (type == "stream") {
                    text += output.at("text").as_string();
                    if (heard.empty() || heard.back() != "text") heard.emplace_back("text");
                } else if (type == "execute_input") {
                    heard.emplace_back("input");
                } else if (type == "execute_reply") {
                    replied = true;
                }
            }
        }
    }
    EXPECT_EQ(text, expected);
    // The statuses of the connect's last probe may still trail in before the run; the reply comes
    // on another socket than the rest, so only its presence is asserted.
    const auto input = std::find(heard.begin(), heard.end(), "input");
    ASSERT_NE(input, heard.end());
    ASSERT_NE(input, heard.begin());
    EXPECT_EQ(std::vector<std::string>(input - 1, heard.end()),
              (std::vector<std::string>{"busy", "input", "text", "idle"}));
    EXPECT_EQ(std::count(heard.begin(), input, "answer"), 1);
}

}  // namespace
