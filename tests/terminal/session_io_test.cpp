// Input and output of live sessions: prompts, bytes in both directions, sizes, and input that
// the shell does not read at once.
#include "terminal/pty_reader.hpp"
#include "terminal_fixture.hpp"

#include <cerrno>

namespace zarvo::terminal::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using SessionIoTest = TerminalTest;

TEST_F(SessionIoTest, FirstPromptArrives) {
    const std::pair<std::string, std::string> cases[] = {{"/bin/bash", bash_prompt}, {"/bin/dash", dash_prompt}};
    for (const auto& [shell, prompt] : cases) {
        const auto info = manager->spawn(shell, std::nullopt, 80, 24);
        EXPECT_TRUE(recorder.wait_for_output(info.session_id, prompt)) << shell;
    }
}

// A host's delivery may leave errno set (its writer, once the reader of its output went away,
// gets EPIPE): the terminal goes on after its shell pauses, whatever the delivery left behind.
TEST_F(SessionIoTest, OutputGoesOnWhenADeliveryLeavesErrnoSet) {
    manager.reset();
    auto recorded = recorder.sink();
    manager = std::make_unique<TerminalManager>([recorded](TerminalFrontendEvent event) {
        recorded(std::move(event));
        errno = EPIPE;
    });
    const auto info = spawn_bash();
    run_and_expect(info, "echo FIRST_$((1+1))", "FIRST_2");
    run_and_expect(info, "echo SECOND_$((2+2))", "SECOND_4");
}

TEST_F(SessionIoTest, FourByteCharacterWrittenInTwoPartsArrivesByteExact) {
    const auto info = spawn_bash();
    // Once the marker shows, bash has left its line editor and the terminal echoes what it gets
    // as it gets it: the first half's echo shows it arrived on its own.
    run_and_expect(
        info, "echo READING_$((1+1)); IFS= read -r x; printf '%s' \"$x\" | od -An -tx1 | tr -d ' \\n'; echo ' HEX'",
        "READING_2");
    const std::string grin = "\xF0\x9F\x98\x80";
    const auto before = recorder.output_of(info.session_id).size();
    manager->write(info.session_id, grin.substr(0, 2));
    recorder.wait_for_output(info.session_id, grin.substr(0, 2), before);
    manager->write(info.session_id, grin.substr(2) + "\n");
    recorder.wait_for_output(info.session_id, "f09f9880 HEX");
    EXPECT_THAT(recorder.output_of(info.session_id), HasSubstr(grin));
}

TEST_F(SessionIoTest, SttySizeFollowsResize) {
    const auto info = spawn_bash();
    run_and_expect(info, "stty size", "24 80");
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{132, 50}, {1, 1}, {65535, 65535}, {80, 24}};
    for (const auto& [cols, rows] : sizes) {
        manager->resize(info.session_id, cols, rows);
        run_and_expect(info, "stty size", std::to_string(rows) + " " + std::to_string(cols) + "\r\n");
    }
}

// A flood of output arrives byte for byte and in order, in events of bounded size; characters
// that an event boundary splits join up again.
TEST_F(SessionIoTest, LargeOutputArrivesWholeInEventsOfBoundedSize) {
    std::string accents;
    for (int i = 0; i < 20000; ++i) accents += "\xC3\xA9";
    std::string lines;
    for (int i = 1; i <= 200000; ++i) lines += std::to_string(i) + "\r\n";
    struct Case {
        const char* command;
        std::string expected;
    } cases[] = {
        // 100000 'a's, then 20000 two-byte characters.
        {"head -c 100000 /dev/zero | tr '\\0' a; printf '\\303\\251%.0s' $(seq 20000); echo",
         std::string(100000, 'a') + accents + "\r\n"},
        {"seq 1 200000", lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto info = spawn_bash();
        run_and_expect(info, std::string(c.command) + "; echo BIG_$((1+1))", "BIG_2");
        // The stream as the events carried it (the prompt after the marker may still be arriving).
        std::string output;
        for (const auto& event : recorder.events_of(info.session_id)) {
            if (const auto* chunk = std::get_if<TerminalOutput>(&event)) {
                const auto bytes = base64_decode(chunk->data);
                EXPECT_GT(bytes.size(), 0u);
                EXPECT_LE(bytes.size(), pty_output_event_max);
                output += bytes;
            }
        }
        const auto at = output.find(c.expected);
        ASSERT_NE(at, std::string::npos);
        // Nothing is doubled: the stream is followed by the marker's own line.
        EXPECT_EQ(output.compare(at + c.expected.size(), 5, "BIG_2"), 0);
    }
}

TEST_F(SessionIoTest, UnknownSessionIdAnswersNotFoundWithTheIdAsSent) {
    const auto live = manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
    const std::string ids[] = {"", "no-such-session", live.session_id + " ", " spaced \t id ", "\xC3\xA9"};
    for (const auto& id : ids) {
        for (const auto& call : {std::function<void()>([&] { manager->write(id, "x"); }),
                                 std::function<void()>([&] { manager->resize(id, 80, 24); })}) {
            try {
                call();
                ADD_FAILURE() << "no error for '" << id << "'";
            } catch (const TerminalError& error) {
                EXPECT_EQ(error.kind, TerminalErrorKind::not_found);
                EXPECT_EQ(error.details, id);
            }
        }
    }
}

TEST_F(SessionIoTest, EmptyWriteSucceedsAndWritesNothing) {
    const auto info = manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
    recorder.wait_for_output(info.session_id, dash_prompt);
    manager->write(info.session_id, "");
    run_and_expect(info, "echo EMPTY_$((1+1))", "EMPTY_2");
}

TEST_F(SessionIoTest, PasteWhileTheShellIsBusyLeavesOtherCallsAnswering) {
    const auto busy = spawn_bash();
    const auto other = spawn_bash();
    const auto gate = scratch_dir("busy") / "gate";
    run_and_expect(busy, "echo SLEEPING_$((1+1)); " + wait_for_file(gate) + "; echo SLEPT_$((3+4))", "SLEEPING_2");
    std::string paste;
    while (paste.size() < 200 * 1024) paste += ": pasted filler line of text\n";
    manager->write(busy.session_id, paste);
    manager->write(busy.session_id, "echo END_$((5+5))\n");

    // All of this happens while the busy shell sleeps with the paste still queued.
    EXPECT_EQ(manager->list().size(), 2u);
    run_and_expect(other, "echo OTHER_$((1+1))", "OTHER_2");
    manager->resize(busy.session_id, 100, 30);
    EXPECT_THAT(recorder.output_of(busy.session_id), Not(HasSubstr("SLEPT_7")));

    // Then the whole paste reaches the shell, in order.
    open_gate(gate);
    const auto slept = recorder.wait_for_output(busy.session_id, "SLEPT_7");
    ASSERT_TRUE(slept);
    recorder.wait_for_output(busy.session_id, "END_10", *slept);
}

TEST_F(SessionIoTest, ShellExitingMidPasteHangsNothing) {
    const auto info = spawn_bash();
    const auto gate = scratch_dir("exit") / "gate";
    manager->write(info.session_id, wait_for_file(gate) + "; exit 5\n");
    std::string paste;
    while (paste.size() < 200 * 1024) paste += ": never read by anyone\n";
    manager->write(info.session_id, paste);
    // The paste is queued behind a terminal that takes only a few KiB while the shell waits.
    open_gate(gate);
    EXPECT_EQ(recorder.wait_for_exit(info.session_id), 5);
    try {
        manager->write(info.session_id, "late");
        ADD_FAILURE() << "write to an ended session succeeded";
    } catch (const TerminalError& error) {
        EXPECT_EQ(error.kind, TerminalErrorKind::not_found);
    }
}

TEST_F(SessionIoTest, InputBacklogOverOneMiBIsRefusedWhole) {
    const auto info = spawn_bash();
    // While the shell waits for the gate, the terminal takes a few KiB of whole lines and then
    // nothing more; the gate stays shut, so the backlog can only grow. (Input without line ends
    // would not do: the terminal keeps taking and dropping what overflows an unfinished line.)
    const auto gate = scratch_dir("backlog") / "gate";
    run_and_expect(info, "echo WAITING_$((1+1)); " + wait_for_file(gate), "WAITING_2");
    std::string block;
    while (block.size() < 600 * 1024) block.append(1023, 'x').push_back('\n');
    manager->write(info.session_id, block);
    try {
        manager->write(info.session_id, block);
        ADD_FAILURE() << "a backlog over 1 MiB was accepted";
    } catch (const TerminalError& error) {
        EXPECT_EQ(error.kind, TerminalErrorKind::io);
        EXPECT_THAT(error.details, HasSubstr("1 MiB"));
    }
    manager->write(info.session_id, "small input still fits");
}

}  // namespace
}  // namespace zarvo::terminal::testing
