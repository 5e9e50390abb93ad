// Typed events: a second payload type under a name already registered stops start-up, events
// emitted from many threads through the headless host reach the page in each thread's own order,
// and none reaches it once the application has closed.

#include "host/headless_host.hpp"
#include "ipc/events.hpp"
#include "runtime/runtime.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <thread>
#include <vector>

namespace zarvo::ipc::events_test {

struct Tick {
    std::uint32_t thread = 0;
    std::uint32_t seq = 0;
};
struct OtherTick {
    std::string text;
};

}  // namespace zarvo::ipc::events_test

template <>
struct zarvo::wire::Wire<zarvo::ipc::events_test::Tick> {
    static constexpr auto describe() {
        using T = zarvo::ipc::events_test::Tick;
        return record<T>("Tick", "", field("thread", &T::thread), field("seq", &T::seq));
    }
};
template <>
struct zarvo::wire::Wire<zarvo::ipc::events_test::OtherTick> {
    static constexpr auto describe() {
        using T = zarvo::ipc::events_test::OtherTick;
        return record<T>("OtherTick", "", field("text", &T::text));
    }
};
template <>
struct zarvo::ipc::EventName<zarvo::ipc::events_test::Tick> {
    static constexpr std::string_view value = "tick";
};
template <>
struct zarvo::ipc::EventName<zarvo::ipc::events_test::OtherTick> {
    static constexpr std::string_view value = "tick";
};

namespace zarvo::ipc::events_test {
namespace {

/// An application on the headless host writing to `fd`, with Tick registered and mounted.
struct TickApp {
    host::HeadlessHost host;
    runtime::Runtime runtime{2, 1};
    App app{host, runtime, AppPaths{}};

    explicit TickApp(int fd) : host(-1, fd) {
        EventRegistrations registrations;
        registrations.add<Tick>();
        mount_event_table(app, registrations);
    }
};

TEST(EventRegistrationsDeathTest, ASecondTypeUnderTheSameNameStopsStartUp) {
    EventRegistrations registrations;
    registrations.add<Tick>();
    EXPECT_DEATH(registrations.add<OtherTick>(), "Another event with name tick is already registered!");
}

TEST(Events, EachEmittingThreadsEventsArriveInItsOrder) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The page's side: every line the host writes, read until the host's end is closed.
    std::string received;
    std::thread page([&] {
        char chunk[65536];
        for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) received.append(chunk, n);
    });
    constexpr std::uint32_t threads = 8;
    constexpr std::uint32_t per_thread = 500;
    {
        TickApp ticks(pipe_fds[1]);
        App& app = ticks.app;
        std::vector<std::thread> emitters;
        for (std::uint32_t t = 0; t < threads; ++t) {
            emitters.emplace_back([&app, t] {
                for (std::uint32_t i = 0; i < per_thread; ++i) EXPECT_TRUE(emit_event(app, Tick{t, i}));
            });
        }
        for (auto& e : emitters) e.join();
    }
    ::close(pipe_fds[1]);
    page.join();
    ::close(pipe_fds[0]);

    std::map<std::uint32_t, std::vector<std::uint32_t>> by_thread;
    std::size_t start = 0;
    for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto line = boost::json::parse(std::string_view(received).substr(start, end - start)).as_object();
        ASSERT_EQ(line.at("event"), "tick");
        const auto& payload = line.at("payload").as_object();
        by_thread[payload.at("thread").to_number<std::uint32_t>()].push_back(
            payload.at("seq").to_number<std::uint32_t>());
    }
    ASSERT_EQ(by_thread.size(), threads);
    std::vector<std::uint32_t> in_order(per_thread);
    for (std::uint32_t i = 0; i < per_thread; ++i) in_order[i] = i;
    for (const auto& [thread, seqs] : by_thread) EXPECT_EQ(seqs, in_order) << "thread " << thread;
}

// Once the application has quit, an event still emitted (by a thread that outlived the stop of
// its source) is dropped: the page sees only what came before.
TEST(Events, AnEventAfterTheApplicationClosedIsDropped) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    {
        TickApp ticks(pipe_fds[1]);
        App& app = ticks.app;
        EXPECT_TRUE(emit_event(app, Tick{0, 1}));
        app.shutdown();
        EXPECT_FALSE(emit_event(app, Tick{0, 2}));
    }
    ::close(pipe_fds[1]);
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) received.append(chunk, n);
    ::close(pipe_fds[0]);
    EXPECT_EQ(received, "{\"event\":\"tick\",\"payload\":{\"thread\":0,\"seq\":1}}\n");
}

}  // namespace
}  // namespace zarvo::ipc::events_test
