// Scripted dialog answers are a test hook: the window takes them only under automation, and a
// value that is no JSON array stops the program before anything starts.

#include "test_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zarvo::testing;
using namespace std::chrono_literals;

TEST(DialogAnswersFlag, IsRefusedWithoutAutomationOrWhenNotAnArray) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--dialog-answers", "[\"/tmp\"]"}, "zarvo: --dialog-answers needs --serve or --automation"},
        {{"--automation", "--dialog-answers", "{\"path\": \"/tmp\"}"}, "zarvo: --dialog-answers expects a JSON array"},
        {{"--automation", "--dialog-answers", "[\"/tmp\""}, "zarvo: --dialog-answers expects a JSON array"},
        {{"--serve", "--dialog-answers", "true"}, "zarvo: --dialog-answers expects a JSON array"},
    };
    TemporaryDirectory scratch;
    for (const auto& c : cases) {
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" 2>&1", zarvo_binary()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // No display either: a window that got as far as opening one would fail differently.
        TestProcess program("/bin/sh", args, isolated_environment(scratch.path(), {"DISPLAY=", "WAYLAND_DISPLAY="}),
                            true);
        EXPECT_EQ(program.read_line(30s), c.message) << c.args.back();
        EXPECT_EQ(program.wait_exit(30s), 2) << c.args.back();
    }
}

}  // namespace
