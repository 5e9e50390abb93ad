// The order of file calls: a call starts once every earlier call on one of its paths has ended,
// and never waits for calls on other paths.

#include "host/file_call_order.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using zarvo::host::FileCallOrder;

TEST(FileCallOrder, ACallWaitsForEveryEarlierCallOnAnyOfItsPathsAndNoOther) {
    asio::io_context io;
    FileCallOrder order;
    std::vector<std::string> started;
    // Each call records its start and ends at once, ending its turn.
    auto run = [&](FileCallOrder::Turn turn, std::string name) -> asio::awaitable<void> {
        co_await turn.wait();
        started.push_back(std::move(name));
    };
    auto settle = [&] {
        io.restart();
        while (io.poll() > 0) {
        }
    };

    // A rename from "x" to "y" comes between a call on "x" and a call on "y".
    std::optional<FileCallOrder::Turn> on_x(order.enter({"x"}));
    FileCallOrder::Turn rename = order.enter({"x", "y", "x"});
    FileCallOrder::Turn on_y = order.enter({"y"});
    FileCallOrder::Turn elsewhere = order.enter({"z"});
    asio::co_spawn(io, run(std::move(on_y), "y"), asio::detached);
    asio::co_spawn(io, run(std::move(rename), "rename"), asio::detached);
    asio::co_spawn(io, run(std::move(elsewhere), "z"), asio::detached);
    settle();
    EXPECT_EQ(started, std::vector<std::string>{"z"});

    on_x.reset();
    settle();
    EXPECT_EQ(started, (std::vector<std::string>{"z", "rename", "y"}));

    // Every line is empty again: a new call on any of the paths goes at once.
    asio::co_spawn(io, run(order.enter({"x", "y"}), "again"), asio::detached);
    settle();
    EXPECT_EQ(started.back(), "again");
}

}  // namespace
