#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace zarvo::runtime {
namespace {

TEST(Runtime, SpawnBlockingRunsOffTheWorkersAndResumesOnTheCallersExecutor) {
  Runtime rt(2, 2);
  auto result = rt.block_on([](Runtime& rt) -> asio::awaitable<std::pair<bool, bool>> {
    auto caller = std::this_thread::get_id();
    auto blocking_thread = co_await rt.spawn_blocking([] { return std::this_thread::get_id(); });
    const bool back_on_workers = rt.context().get_executor().running_in_this_thread();
    co_return std::pair{blocking_thread != caller, back_on_workers};
  }(rt));
  EXPECT_TRUE(result.first) << "the blocking function ran on a worker thread";
  EXPECT_TRUE(result.second) << "the caller did not resume on the worker pool";
}

TEST(Runtime, SpawnBlockingPassesResultsAndExceptions) {
  Runtime rt(2, 2);
  auto text = rt.block_on(rt.spawn_blocking([] { return std::string("done"); }));
  EXPECT_EQ(text, "done");
  int touched = 0;
  rt.block_on(rt.spawn_blocking([&] { touched = 1; }));
  EXPECT_EQ(touched, 1);
  EXPECT_THROW(rt.block_on(rt.spawn_blocking([]() -> int { throw std::runtime_error("blocking failed"); })),
               std::runtime_error);
}

TEST(Runtime, HandlerExceptionReachesJoinAndTheWorkersKeepServing) {
  Runtime rt(2, 1);
  asio::post(rt.executor(), [] { throw std::logic_error("escaped"); });
  auto after = rt.block_on([]() -> asio::awaitable<int> { co_return 3; }());
  EXPECT_EQ(after, 3);
  rt.shutdown();
  EXPECT_THROW(rt.join(), std::logic_error);
}

TEST(Runtime, StopEndsAllThreadsWithWorkPending) {
  Runtime rt(2, 1);
  asio::steady_timer forever(rt.context(), asio::steady_timer::time_point::max());
  forever.async_wait([](boost::system::error_code) {});
  rt.stop();
  rt.join();
  SUCCEED();
}

}  // namespace
}  // namespace zarvo::runtime
