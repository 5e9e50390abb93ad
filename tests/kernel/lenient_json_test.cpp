/*
 * Checks how the kernel client reads JSON text with invalid UTF-8 in it, and how it waits for a
 * kernel to answer its readiness probe. Parsed strings are compared with what a Python interpreter
 * makes of the same bytes. The readiness tests run the waiting coroutine to its end on a private
 * io_context, with probe lambdas that count their calls.
 */
#include "kernel/client/lenient_json.hpp"
#include "kernel/client/readiness.hpp"

#include "test_support.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace zarvo::kernel {
namespace {

// Python's decode("utf-8", "replace") is what Jupyter's own client does; it is the oracle for the
// text a kernel's string with bad bytes in it reads as.
TEST(LenientJson, RepairsBadUtf8AsPythonsReplaceDecodingDoes) {
    const std::vector<std::string> cases = {
        "plain ascii",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "ab\xff"
        "cd",
        "\xc0\xaf",               // overlong encoding
        "\xe0\x80\xaf",           // overlong three-byte form
        "\xed\xa0\x80",           // encoded surrogate
        "\xf4\x90\x80\x80",       // beyond U+10FFFF
        "x\xe2\x82",              // truncated at the end
        "\xe2\x82x\xf0\x9f\x98",  // truncated in the middle, twice
        "\x80\x80\xbf",           // stray continuation bytes
        "\xf8\x88\x80\x80\x80",   // five-byte form
    };
    testing::TempDir root;
    std::vector<std::string> args;
    // Hex carries the bad bytes unchanged through the command line and back through the script's
    // output.
    for (const auto& c : cases) args.push_back(testing::hex(c));
    std::string out = testing::run_python(root.path(), R"(
import sys
for a in sys.argv[1:]:
    print(bytes.fromhex(a).decode("utf-8", "replace").encode("utf-8").hex())
)",
                                          args);
    std::istringstream lines(out);
    // The script prints one line per argument, so this loop must walk the cases in the order the
    // arguments were added. The truncated "x\xe2\x82", for example, is expected as 78efbfbd: the x
    // and a single U+FFFD.
    for (const auto& c : cases) {
        std::string expected;
        std::getline(lines, expected);
        const auto value = parse_lenient_json("[\"" + c + "\"]");
        EXPECT_EQ(testing::hex(std::string(value.at(0).as_string())), expected) << testing::hex(c);
    }
}

TEST(LenientJson, StillRefusesTextThatIsNotJson) {
    // In the second text the bad byte stands outside a string, where replacing it cannot yield
    // JSON.
    for (std::string text : {"{", "{\"a\":\xff}", "[1,]", ""}) {
        EXPECT_THROW(parse_lenient_json(text), std::exception) << text;
    }
    EXPECT_EQ(parse_lenient_json("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]")
                  .as_array()
                  .size(),
              1u);
}

std::optional<std::string> run_readiness(ReadinessProbe probe, std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds interval) {
    boost::asio::io_context io;
    auto future =
        boost::asio::co_spawn(io, wait_until_ready(std::move(probe), timeout, interval), boost::asio::use_future);
    // run() returns once the coroutine has finished, so get() does not block; it rethrows whatever
    // the coroutine threw.
    io.run();
    return future.get();
}

TEST(Readiness, TheFirstAnsweredProbeEndsTheWait) {
    int probes = 0;
    std::vector<std::chrono::milliseconds> deadlines;
    auto result = run_readiness(
        [&](std::chrono::milliseconds deadline) -> boost::asio::awaitable<bool> {
            deadlines.push_back(deadline);
            co_return ++probes == 3;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(probes, 3);
    // A probe's deadline is the 20 ms interval, not the 30 s allowed for the whole wait.
    EXPECT_EQ(deadlines, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(20)));
}

TEST(Readiness, AKernelThatNeverAnswersFailsWithTheTimeout) {
    int probes = 0;
    auto result = run_readiness(
        [&](std::chrono::milliseconds) -> boost::asio::awaitable<bool> {
            ++probes;
            co_return false;
        },
        std::chrono::seconds(1), std::chrono::milliseconds(100));
    EXPECT_EQ(result, "kernel did not become ready within 1s");
    // Only a lower bound, as the number of probes that fit in a second depends on scheduling.
    EXPECT_GT(probes, 1);
    EXPECT_EQ(seconds_text(ready_timeout), "30s");
}

}  // namespace
}  // namespace zarvo::kernel
