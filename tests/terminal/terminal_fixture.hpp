#pragma once
// Shared by the terminal suites: a sink that records every notice, waits with generous
// deadlines, and a private HOME so login shells read only what the tests put there.
#include "base64_decode.hpp"
#include "terminal/manager.hpp"

#include <sys/types.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::terminal::testing {

/// Long enough for a login shell under ThreadSanitizer; only reached when something is broken.
constexpr auto wait_limit = std::chrono::seconds(30);

/// Prompt that the test HOME's .bash_profile sets for bash.
constexpr const char* bash_prompt = "zarvo-test$ ";
/// Prompt that dash takes from PS1 in the environment (bash's profile overrides it).
constexpr const char* dash_prompt = "zarvo-dash$ ";

using zarvo::testing::base64_decode;

/// The directory made for this test binary: HOME, XDG_* and scratch files live below it.
const std::filesystem::path& test_root();
/// A fresh empty directory below test_root().
std::filesystem::path scratch_dir(const std::string& name);
/// Writes an executable file.
void write_script(const std::filesystem::path& path, const std::string& text);
/// A shell command that returns once `gate` exists: holds a shell busy for exactly as long as the
/// test needs.
std::string wait_for_file(const std::filesystem::path& gate);
/// Opens a gate made for wait_for_file.
void open_gate(const std::filesystem::path& gate);

/// Waits until the process is blocked waiting for input (a read or a select-style wait): from then
/// on bash acts on a hang-up at once, while one arriving as it goes back to its prompt can be noted
/// and left until something else wakes it. False when the deadline passed.
bool wait_until_waiting_for_input(pid_t pid);
/// Waits until this process holds no terminal master: every session's reader has ended and dropped
/// its handles, so nothing it does can still reach a sink. False when the deadline passed.
bool wait_until_no_terminal_is_open();

class EventRecorder {
public:
    TerminalEventSink sink();
    /// Called on the reader thread when an "exited" notice arrives, before it is recorded.
    void on_exited(std::function<void(const TerminalExited&)> hook);

    std::vector<TerminalFrontendEvent> events_of(const std::string& session_id) const;
    std::size_t event_count() const;
    /// Decoded bytes of every "output" notice of the session, in order.
    std::string output_of(const std::string& session_id) const;
    /// Waits until the session's decoded output, from `from` on, contains `needle`; returns the
    /// offset just past it, or nullopt when the deadline passed.
    std::optional<std::size_t> wait_for_output(const std::string& session_id, const std::string& needle,
                                               std::size_t from = 0) const;
    std::optional<std::int32_t> wait_for_exit(const std::string& session_id) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<TerminalFrontendEvent> events_;
    std::map<std::string, std::string> decoded_;  // session id -> its output so far
    std::function<void(const TerminalExited&)> exit_hook_;
};

/// A manager wired to a recorder, shut down at the end of each test.
class TerminalTest : public ::testing::Test {
protected:
    TerminalTest();
    ~TerminalTest() override;

    /// Spawns bash (80 x 24) and waits for its first prompt.
    TerminalInfo spawn_bash();
    /// Writes `command` followed by a newline and waits for `expected` in the output after what
    /// was there before the write; fails the test when it does not come.
    void run_and_expect(const TerminalInfo& info, const std::string& command, const std::string& expected);

    EventRecorder recorder;
    std::unique_ptr<TerminalManager> manager;
};

}  // namespace zarvo::terminal::testing
