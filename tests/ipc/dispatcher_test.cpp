// The dispatcher as the page meets it through the headless host: the answer texts of a call to
// no command, of missing, mistyped and malformed arguments and of a failing body, and the order
// of a channel's messages when several threads send on it.

#include "host/headless_host.hpp"
#include "ipc/command.hpp"
#include "runtime/runtime.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zarvo::ipc {
namespace {

namespace asio = boost::asio;

/// A state that no test manages, to see the text of a command that needs it.
struct UnmanagedState {};

/// The page's side of the headless host's output: every line, parsed, as it arrives.
class PageSide {
public:
    PageSide() {
        // A failed pipe throws here, before the reader thread exists, so there is nothing to join.
        if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
        // The thread starts in the constructor body, when the lock, the condition variable and the
        // line list it uses are already constructed, although they are declared after it.
        reader_ = std::thread([this] { read_lines(); });
    }
    ~PageSide() {
        // The write end has to close first: that ends the reader's loop and lets the join return.
        // The read end is closed after it, once no thread reads from it.
        finish();
        ::close(fds_[0]);
    }
    int host_fd() const { return fds_[1]; }

    /// Closes the host's end and returns every line, once the reader has seen the end.
    std::vector<boost::json::object> finish() {
        // The descriptor is set to -1 and a joined thread is no longer joinable, so a second call,
        // such as the destructor's after a test's own, skips both steps and returns the same
        // lines.
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
        if (reader_.joinable()) reader_.join();
        return lines_;
    }

    /// Waits until a line satisfies `match` and returns it; fails the test after a generous bound.
    boost::json::object wait_for(const std::function<bool(const boost::json::object&)>& match) {
        // The search starts from the first line on each wake-up, so a line that arrived before the
        // call is found at once, and tests may wait for answers in another order than they
        // arrived.
        std::unique_lock guard(lock_);
        boost::json::object found;
        const bool seen = arrived_.wait_for(guard, std::chrono::seconds(60), [&] {
            for (const auto& line : lines_) {
                if (match(line)) {
                    // The line is copied out while the lock is held, because the reader may grow
                    // the vector and move its elements as soon as the lock is released.
                    found = line;
                    return true;
                }
            }
            return false;
        });
        // On a timeout the test is marked as failed and an empty object is returned, so callers
        // that go on to read a key should check for it first.
        EXPECT_TRUE(seen) << "no matching line arrived";
        return found;
    }
    boost::json::object answer_to(std::int64_t id) {
        // Channel messages carry no id, and `at` throws on a missing key, so `contains` has to be
        // asked first.
        return wait_for([id](const auto& line) { return line.contains("id") && line.at("id") == id; });
    }

private:
    void read_lines() {
        std::string pending;
        char chunk[65536];
        // A read returns whatever is in the pipe, perhaps several lines or half of one. The loop
        // ends at 0, when the write end is closed, or at an error.
        for (ssize_t n; (n = ::read(fds_[0], chunk, sizeof chunk)) > 0;) {
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            std::lock_guard guard(lock_);
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                lines_.push_back(boost::json::parse(std::string_view(pending).substr(start, end - start)).as_object());
            }
            // Only complete lines are removed; an unfinished tail waits for the next read. With
            // `{"id":1}\n{"id` pending, the newline is at 8, `start` becomes 9, and `{"id` stays.
            pending.erase(0, start);
            arrived_.notify_all();
        }
    }

    int fds_[2] = {-1, -1};
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable arrived_;
    // Guarded by `lock_` while the reader runs; finish() reads it without the lock because it has
    // joined the reader.
    std::vector<boost::json::object> lines_;
};

// The commands keep a reference to `elsewhere`, so the vector must outlive the returned set.
CommandSet test_commands(std::vector<std::jthread>& elsewhere) {
    CommandSet commands;
    // Answered by a thread of its own, after the body returned, with no task waiting for it.
    commands.add(task_command<std::string, std::string>(
        "answer_elsewhere", "",
        [&elsewhere](CallContext&, std::string text) {
            // `text` is captured by value because the body's parameter is gone by the time the new
            // thread uses it.
            return Later<std::string>{[&elsewhere, text](Later<std::string>::Settle settle) {
                elsewhere.emplace_back([text, settle] {
                    if (text.empty()) {
                        // An empty text selects the failing path: settling with an exception_ptr
                        // gives the page an error answer, where settling with a string gives a
                        // result.
                        settle(std::make_exception_ptr(std::runtime_error("nothing to say")));
                    } else {
                        settle(text + " from another thread");
                    }
                });
            }};
        },
        arg<std::string>("text")));
    commands.add(main_command<std::uint32_t, std::string>(
        "double_it", "", [](CallContext&, std::uint32_t count) { return count * 2; }, arg<std::uint32_t>("count")));
    // The return type is written out because a body that only throws would otherwise be deduced as
    // void.
    commands.add(main_command<Nothing, std::string>(
        "fail_plainly", "", [](CallContext&) -> Nothing { throw std::runtime_error("the disk is full"); }));
    commands.add(main_command<Nothing, std::string>("needs_state", "", [](CallContext& call) {
        call.state<UnmanagedState>("tracker");
        return Nothing{};
    }));
    commands.add(task_command<std::string, std::string>(
        "fail_later", "",
        [](CallContext&, std::string path) -> asio::awaitable<std::string> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave the plain call instead of coming out of the
            // awaited task, which is the path this command exercises.
            throw std::runtime_error("cannot read " + path);
            co_return path;
        },
        arg<std::string>("path")));
    // Sends `per_thread` numbered messages from each of `threads` threads on one channel.
    commands.add(task_command<Nothing, std::string>(
        "count_up", "",
        [](CallContext&, Channel<std::uint32_t> on, std::uint32_t threads,
           std::uint32_t per_thread) -> asio::awaitable<Nothing> {
            std::vector<std::thread> senders;
            for (std::uint32_t t = 0; t < threads; ++t) {
                senders.emplace_back([&on, t, per_thread] {
                    // Each number encodes its sender and its position: with 500 per thread, thread
                    // 2 sends 1007 as its message 7, and the test gets both back as 1007 / 500 and
                    // 1007 % 500.
                    for (std::uint32_t i = 0; i < per_thread; ++i) on.channel.send(t * per_thread + i);
                });
            }
            // The senders hold a reference to `on`, which lives in the coroutine's frame, so they
            // must end before the co_return. Destroying a std::thread that is still joinable would
            // also terminate the process.
            for (auto& s : senders) s.join();
            co_return Nothing{};
        },
        arg<Channel<std::uint32_t>>("on_number"), arg<std::uint32_t>("threads"), arg<std::uint32_t>("per_thread")));
    return commands;
}

// The order of the members matters, as they are destroyed in reverse: the commands go before the
// threads they refer to, those are joined before the app, the runtime and the host go, and the
// page's pipe goes last.
class Dispatcher : public ::testing::Test {
protected:
    PageSide page;
    // Held in an optional so that finish() can destroy the host while the rest of the fixture
    // lives on.
    std::optional<host::HeadlessHost> host{std::in_place, -1, page.host_fd()};
    runtime::Runtime runtime{2, 1};
    App app{*host, runtime, AppPaths{}};
    std::vector<std::jthread> elsewhere;  // joined before the host goes
    CommandSet commands = test_commands(elsewhere);

    void call(std::string_view line) { host->handle_line(commands, app, line); }

    /// Lets every running task end, closes the host and returns every line the page received.
    std::vector<boost::json::object> finish() {
        // The order is needed: running tasks may still answer through the host, so they are joined
        // before it is destroyed, and the host is gone before the page closes the descriptor it
        // writes to.
        runtime.shutdown();
        runtime.join();
        host.reset();
        return page.finish();
    }
};

TEST_F(Dispatcher, AnswersWithTheTextsThePageSees) {
    struct Case {
        std::string line;
        bool ok;
        boost::json::value answer;
    };
    // The ids must run from 1 in the order of the list, since the check below looks up the answer
    // to case i under id i + 1.
    const std::vector<Case> cases = {
        {R"({"id":1,"cmd":"double_it","args":{"count":21}})", true, 42},
        {R"({"id":2,"cmd":"no_such_command","args":{}})", false, "Command no_such_command not found"},
        {R"({"id":3,"cmd":"double_it","args":{}})", false,
         "invalid args `count` for command `double_it`: command double_it missing required key count"},
        {R"({"id":4,"cmd":"double_it","args":{"count":"many"}})", false,
         "invalid args `count` for command `double_it`: invalid type: string \"many\", expected u32"},
        {R"({"id":5,"cmd":"double_it","args":{"count":-1}})", false,
         "invalid args `count` for command `double_it`: invalid value: integer `-1`, expected u32"},
        {R"({"id":6,"cmd":"count_up","args":{"onNumber":"7","threads":1,"perThread":1}})", false,
         "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format"},
        {R"({"id":7,"cmd":"fail_plainly","args":{}})", false, "the disk is full"},
        {R"({"id":8,"cmd":"needs_state","args":{}})", false,
         "state not managed for field `tracker` on command `needs_state`. You must call `.manage()` before using "
         "this command"},
        {R"({"id":9,"cmd":"fail_later","args":{"path":"/nowhere"}})", false, "cannot read /nowhere"},
        {R"({"id":10,"cmd":"answer_elsewhere","args":{"text":"hello"}})", true, "hello from another thread"},
        {R"({"id":11,"cmd":"answer_elsewhere","args":{"text":""}})", false, "nothing to say"},
    };
    // All calls are sent before the first wait, so answers from the main thread, from tasks and
    // from other threads may overtake each other; matching them by id makes that harmless.
    for (const auto& c : cases) call(c.line);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto answer = page.answer_to(static_cast<std::int64_t>(i + 1));
        const char* key = cases[i].ok ? "ok" : "err";
        // Stops the test before `at` would throw on the missing key, and shows what was answered
        // instead.
        ASSERT_TRUE(answer.contains(key)) << cases[i].line << " answered " << boost::json::serialize(answer);
        EXPECT_EQ(answer.at(key), cases[i].answer) << cases[i].line;
    }
}

// Once the application has quit, what would serve a call has stopped: every known command is
// refused without running, while an unknown name keeps its own answer.
TEST_F(Dispatcher, ACallAfterTheApplicationClosedIsRefusedWithoutRunning) {
    struct Case {
        std::string line;
        boost::json::value answer;
    };
    const std::vector<Case> cases = {
        {R"({"id":1,"cmd":"double_it","args":{"count":21}})", "the application is quitting"},
        {R"({"id":2,"cmd":"fail_later","args":{"path":"/nowhere"}})", "the application is quitting"},
        {R"({"id":3,"cmd":"count_up","args":{"onNumber":"__CHANNEL__:3","threads":1,"perThread":1}})",
         "the application is quitting"},
        {R"({"id":4,"cmd":"no_such_command","args":{}})", "Command no_such_command not found"},
    };
    // Only the application is shut down here. The runtime and the host stay up until finish(), so
    // the refusals can still reach the page.
    app.shutdown();
    for (const auto& c : cases) call(c.line);
    // After finish() the list is complete, so a channel message missing from it was never sent.
    // answer_to() then searches the lines already collected.
    const auto lines = finish();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto answer = page.answer_to(static_cast<std::int64_t>(i + 1));
        ASSERT_TRUE(answer.contains("err")) << cases[i].line << " answered " << boost::json::serialize(answer);
        EXPECT_EQ(answer.at("err"), cases[i].answer) << cases[i].line;
    }
    // The count_up call above names a valid channel, so its body, had it run, would have sent the
    // number 0 on channel 3.
    for (const auto& line : lines) EXPECT_FALSE(line.contains("channel")) << "a channel message from a refused call";
}

TEST_F(Dispatcher, EveryCallIsAnsweredOnce) {
    const std::vector<std::string> commands_called = {"double_it", "fail_later", "no_such_command", "needs_state"};
    std::int64_t id = 0;
    for (int round = 0; round < 25; ++round) {
        for (const auto& name : commands_called) {
            // One args object serves the four names: double_it takes `count` and fail_later takes
            // `path`. Whether a call succeeds does not matter here, only how often it is answered.
            call(R"({"id":)" + std::to_string(++id) + R"(,"cmd":")" + name + R"(","args":{"count":1,"path":"p"}})");
        }
    }
    std::map<std::int64_t, int> answers;
    for (const auto& line : finish()) {
        if (line.contains("id")) ++answers[line.at("id").to_number<std::int64_t>()];
    }
    // 25 rounds of 4 names make 100 calls. The size shows that no id is missing, and the loop
    // after it that none was answered twice.
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(id));
    for (const auto& [answered, count] : answers) EXPECT_EQ(count, 1) << "call " << answered;
}

TEST_F(Dispatcher, AChannelKeepsSendOrderAcrossThreadsAndEndsWithItsCount) {
    // Both constants repeat the numbers in the call's JSON text below and must be changed together
    // with them.
    constexpr std::uint32_t threads = 4;
    constexpr std::uint32_t per_thread = 500;
    // The page writes argument names in camel case: `on_number` and `per_thread` in the command's
    // declaration are `onNumber` and `perThread` here.
    call(R"({"id":1,"cmd":"count_up","args":{"onNumber":"__CHANNEL__:3","threads":4,"perThread":500}})");
    EXPECT_TRUE(page.answer_to(1).at("ok").is_null());
    // The answer and the channel's end are waited for separately, so the test does not depend on
    // which comes first.
    page.wait_for([](const auto& line) { return line.contains("channel") && line.contains("end"); });

    std::vector<std::uint64_t> indexes;
    std::vector<std::vector<std::uint32_t>> by_thread(threads);
    std::optional<std::uint64_t> end_count;
    for (const auto& line : finish()) {
        if (!line.contains("channel")) continue;
        EXPECT_EQ(line.at("channel"), 3);
        // Once the end has been seen, any further line of the channel fails here, a second end
        // included.
        EXPECT_FALSE(end_count) << "a message after the channel's end";
        if (line.contains("end")) {
            end_count = line.at("end").to_number<std::uint64_t>();
            continue;
        }
        indexes.push_back(line.at("index").to_number<std::uint64_t>());
        const auto value = line.at("message").to_number<std::uint32_t>();
        by_thread[value / per_thread].push_back(value % per_thread);
    }
    // An empty optional is unequal to any number, so a missing end fails here too. The expected
    // count is 4 * 500 = 2000.
    EXPECT_EQ(end_count, threads * per_thread);
    ASSERT_EQ(indexes.size(), threads * per_thread);
    // The indexes number the channel's messages as a whole, 0 to 1999 in arrival order, whichever
    // thread sent them.
    for (std::uint64_t i = 0; i < indexes.size(); ++i) ASSERT_EQ(indexes[i], i) << "the page sees indexes in order";
    std::vector<std::uint32_t> in_order(per_thread);
    for (std::uint32_t i = 0; i < per_thread; ++i) in_order[i] = i;
    // Only the order within a thread is fixed; how the four threads interleave is left open.
    for (std::uint32_t t = 0; t < threads; ++t) EXPECT_EQ(by_thread[t], in_order) << "thread " << t;
}

}  // namespace
}  // namespace zarvo::ipc
