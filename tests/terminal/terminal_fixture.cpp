/*
 * Gives the terminal tests an isolated process environment and ways to wait for shells that run on
 * their own schedule. A global test environment points HOME and the XDG folders below one
 * temporary directory before the first test and deletes that directory after the last. The
 * recorder's sink stores events under a mutex and then wakes the waiting methods, which look again
 * at the stored state; conditions that no event reports are polled from /proc instead. The test
 * fixture connects a manager to such a recorder, and its helpers depend on the prompt written into
 * the bash profile here.
 */
#include "terminal_fixture.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>

#include <array>
#include <fstream>
#include <set>
#include <thread>

namespace zarvo::terminal::testing {

namespace {

// The process-wide set-up every suite here relies on, done once before any test runs.
class TerminalEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The core ignores SIGPIPE and INT may arrive ignored or blocked: shells must get
        // default dispositions and an empty mask whatever this process has.
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
        // Threads started after this inherit the blocked mask, and so would a spawned shell unless
        // the spawning code clears it.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

        const auto& root = test_root();
        const auto home = root / "home";
        std::filesystem::create_directories(home);
        // The temporary stream closes at the end of this statement, so the profile is complete
        // before a shell can read it. Unsetting PROMPT_COMMAND keeps other output from appearing
        // ahead of the prompt the tests wait for.
        std::ofstream(home / ".bash_profile") << "PS1='" << bash_prompt << "'\nunset PROMPT_COMMAND\n";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("HISTFILE", (root / "history").c_str(), 1);
        ::unsetenv("SHELL");
        ::setenv("PS1", dash_prompt, 1);
        ::unsetenv("ENV");
    }
    void TearDown() override {
        // The overload taking an error code does not throw, so a file that cannot be deleted does
        // not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(test_root(), ignored);
    }
};

// Initialised before main, so the environment is registered by the time the tests run. GoogleTest
// owns the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new TerminalEnvironment);

}  // namespace

const std::filesystem::path& test_root() {
    // Runs at the first call, so the directory exists whichever caller comes first. mkdtemp
    // replaces the six X's inside `pattern` itself, which is why the path is built from the string
    // afterwards.
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-terminal-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return std::filesystem::path(pattern);
    }();
    return root;
}

std::filesystem::path scratch_dir(const std::string& name) {
    static int counter = 0;
    // The number keeps two calls with the same name apart: "1-work", then "2-work".
    auto dir = test_root() / "scratch" / (std::to_string(++counter) + "-" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

void write_script(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Written as a temporary so that it is closed here: Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
}

std::string wait_for_file(const std::filesystem::path& gate) {
    // The single quotes keep spaces in the path intact, but the path must not contain a single
    // quote itself. There is no trailing newline; whoever sends the command adds it.
    return "while [ ! -e '" + gate.string() + "' ]; do sleep 0.02; done";
}

void open_gate(const std::filesystem::path& gate) { std::ofstream(gate).close(); }

namespace {

// Checks `done` every few milliseconds until it holds or the deadline passes: for states of other
// processes that no event announces.
template <class Done>
bool poll_until(Done done) {
    // The steady clock keeps changes of the system time from shortening or stretching the wait.
    // Each sleep is followed by another call of `done`, so a state reached during the last sleep
    // still counts.
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The system calls a shell waits for its input in: the first field of /proc/PID/syscall while the
// process is blocked in one of them ("running" while it runs).
const std::set<long>& input_waits() {
    // Some architectures, aarch64 among them, have no select or poll system call, hence the guards
    // around those two entries.
    static const std::set<long> calls = {
        SYS_read,   SYS_pselect6, SYS_ppoll,
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_poll
        SYS_poll,
#endif
    };
    return calls;
}

}  // namespace

bool wait_until_waiting_for_input(pid_t pid) {
    const bool waiting = poll_until([&] {
        // Opened anew on every poll to get the current state. For "running" the extraction fails
        // and stores 0, which is the number of read on x86-64, so the stream must be tested before
        // the number is looked up.
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        long call = -1;
        return (in >> call) && input_waits().contains(call);
    });
    if (!waiting) ADD_FAILURE() << "process " << pid << " never waited for input";
    return waiting;
}

bool wait_until_no_terminal_is_open() {
    const bool closed = poll_until([] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            // A descriptor can close between the listing and this call, which then sets `error`;
            // such an entry is skipped.
            const auto target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target.filename() == "ptmx") return false;
        }
        return true;
    });
    if (!closed) ADD_FAILURE() << "a terminal master is still open";
    return closed;
}

TerminalEventSink EventRecorder::sink() {
    // The sink captures `this`, so the recorder must outlive everything that holds the sink.
    return [this](TerminalFrontendEvent event) {
        if (const auto* exited = std::get_if<TerminalExited>(&event)) {
            std::function<void(const TerminalExited&)> hook;
            {
                // The hook is copied under the lock but called without it, so it may use the
                // recorder's own methods; the mutex is not recursive. As the event is stored
                // later, wait_for_exit cannot return for it before the hook has finished.
                std::lock_guard lock(mutex_);
                hook = exit_hook_;
            }
            if (hook) hook(*exited);
        }
        {
            std::lock_guard lock(mutex_);
            // Decoding comes before the move below, because `output` points into `event`. Both
            // containers change under one lock, so a reader never sees the event without its
            // bytes.
            if (const auto* output = std::get_if<TerminalOutput>(&event)) {
                decoded_[output->session_id] += base64_decode(output->data);
            }
            events_.push_back(std::move(event));
        }
        cv_.notify_all();
    };
}

void EventRecorder::on_exited(std::function<void(const TerminalExited&)> hook) {
    std::lock_guard lock(mutex_);
    exit_hook_ = std::move(hook);
}

namespace {
const std::string& id_of(const TerminalFrontendEvent& event) {
    // Requires a std::string `session_id` in every event type. The explicit return type keeps this
    // a reference into the event instead of a copy.
    return std::visit([](const auto& e) -> const std::string& { return e.session_id; }, event);
}
}  // namespace

std::vector<TerminalFrontendEvent> EventRecorder::events_of(const std::string& session_id) const {
    std::lock_guard lock(mutex_);
    std::vector<TerminalFrontendEvent> out;
    for (const auto& event : events_) {
        if (id_of(event) == session_id) out.push_back(event);
    }
    return out;
}

std::size_t EventRecorder::event_count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

std::string EventRecorder::output_of(const std::string& session_id) const {
    std::lock_guard lock(mutex_);
    const auto it = decoded_.find(session_id);
    return it == decoded_.end() ? std::string() : it->second;
}

std::optional<std::size_t> EventRecorder::wait_for_output(const std::string& session_id, const std::string& needle,
                                                          std::size_t from) const {
    // Fixed once, so wake-ups caused by other sessions do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    std::unique_lock lock(mutex_);
    static const std::string nothing;
    while (true) {
        const auto it = decoded_.find(session_id);
        const std::string& output = it == decoded_.end() ? nothing : it->second;
        // An offset beyond the present end is allowed: the search waits until the output has grown
        // that far.
        if (from <= output.size()) {
            // Only the tail can hold a match that was not there at the last look.
            if (const auto at = output.find(needle, from); at != std::string::npos) return at + needle.size();
            // Steps back by the needle's length so that a match split over two chunks is found:
            // with a needle of 12 bytes and 100 bytes of output, the next search starts at 88. The
            // inner min prevents unsigned wrap-around on short output, and the max never goes back
            // before the caller's offset.
            from = std::max(from, output.size() - std::min(output.size(), needle.size()));
        }
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            const auto tail = output.substr(output.size() - std::min<std::size_t>(output.size(), 2000));
            ADD_FAILURE() << "no \"" << needle << "\" in output; it ends with:\n" << tail;
            return std::nullopt;
        }
    }
}

std::optional<std::int32_t> EventRecorder::wait_for_exit(const std::string& session_id) const {
    std::unique_lock lock(mutex_);
    std::optional<std::int32_t> code;
    // The predicate runs before the first sleep, so an exit recorded earlier returns at once.
    const bool arrived = cv_.wait_until(lock, std::chrono::steady_clock::now() + wait_limit, [&] {
        for (const auto& event : events_) {
            if (const auto* exited = std::get_if<TerminalExited>(&event); exited && exited->session_id == session_id) {
                code = exited->exit_code;
                return true;
            }
        }
        return false;
    });
    if (!arrived) ADD_FAILURE() << "no exited event for " << session_id;
    return code;
}

TerminalTest::TerminalTest() : manager(std::make_unique<TerminalManager>(recorder.sink())) {}

// Ends the manager while the recorder its sink refers to still exists.
TerminalTest::~TerminalTest() { manager.reset(); }

TerminalInfo TerminalTest::spawn_bash() {
    const auto info = manager->spawn(std::string("/bin/bash"), std::nullopt, 80, 24);
    recorder.wait_for_output(info.session_id, bash_prompt);
    return info;
}

void TerminalTest::run_and_expect(const TerminalInfo& info, const std::string& command, const std::string& expected) {
    // Measured before the write, so older output cannot satisfy the wait. A terminal normally
    // echoes its input, so `expected` text that also occurs in `command` may match the echo before
    // the command has run.
    const auto before = recorder.output_of(info.session_id).size();
    manager->write(info.session_id, command + "\n");
    recorder.wait_for_output(info.session_id, expected, before);
}

}  // namespace zarvo::terminal::testing
