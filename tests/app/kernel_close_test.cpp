// Closing a notebook while its kernel still starts. The notebook knows no session id before the
// start answers, so it asks to disconnect its own path; the start then ends at once, with the
// processes its kernel started and its connection file (which holds the kernel's key), instead of
// running on until the start's 30 s deadline. Another notebook's start goes on.

#include "driven_host.hpp"
#include "headless_session.hpp"
#include "support/process_end.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ClosingANotebook, WhileItsKernelStartsEndsThatStartAtOnce) {
    if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
    enum class Stage { not_listening, not_answering };
    struct Case {
        const char* name;
        Stage stage;
    };
    // Half the start's deadline: a start that runs on to it cannot pass.
    constexpr auto well_before_the_deadline = 15s;
    const std::string fake_kernel = (fs::path(ZARVO_TEST_SOURCE_DIR) / "tests/kernel/fake_kernel.py").string();
    for (const Case& c : {Case{"kernel not listening yet", Stage::not_listening},
                          Case{"kernel never answering", Stage::not_answering}}) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        Reports reports(dir.path() / "reports");
        const std::string fifo = reports.path().string();
        const fs::path runtime_dir = dir.path() / "jupyter-runtime";
        HeadlessSession app({"PATH=/usr/bin:/bin", "JUPYTER_RUNTIME_DIR=" + runtime_dir.string(),
                             "FAKE_KERNEL_REPORTS=" + fifo, "ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1"});
        // Each kernel starts a child in its process group and reports both under `name` before it
        // can answer.
        auto start = [&](const std::string& name, const fs::path& notebook) {
            const std::string program = c.stage == Stage::not_listening
                                            ? "sleep 1000"
                                            : "/usr/bin/python3 '" + fake_kernel + "' never-ready-reporting \"$0\"";
            boost::json::object kernel = python_kernel_offer();
            kernel["argv"] = boost::json::array{
                "/bin/sh", "-c", "sleep 1000 &\necho \"" + name + " $$ $!\" > '" + fifo + "'\nexec " + program,
                "{connection_file}"};
            return app.send("connect_kernel", {{"kernel", kernel}, {"notebookPath", notebook.string()}});
        };
        const fs::path closed = dir.path() / "closed.ipynb";
        const fs::path kept = dir.path() / "kept.ipynb";
        const int closed_start = start("closed", closed);
        const std::vector<int> closed_kernel = reports.wait_for("closed");
        ASSERT_EQ(closed_kernel.size(), 2u) << "the kernel and its child";
        if (c.stage == Stage::not_answering) {
            ASSERT_EQ(reports.wait_for("probed").size(), 1u) << "no readiness probe reached the kernel";
        }
        start("kept", kept);
        const std::vector<int> kept_kernel = reports.wait_for("kept");
        ASSERT_EQ(kept_kernel.size(), 2u) << "the other notebook's kernel and its child";
        EXPECT_EQ(connection_files(runtime_dir), 2u);

        const auto closed_at = std::chrono::steady_clock::now();
        const auto disconnected = app.call("disconnect_kernel", {{"sessionId", closed.string()}});
        EXPECT_TRUE(disconnected.contains("ok")) << boost::json::serialize(disconnected);
        const auto started = app.answer(closed_start);
        EXPECT_EQ(started.at("err"),
                  boost::json::parse(R"({"kind":"ExecutionFailed","details":"the kernel start was cancelled"})"))
            << boost::json::serialize(started);
        EXPECT_LT(std::chrono::steady_clock::now() - closed_at, well_before_the_deadline)
            << "the start ran on to its deadline";
        for (int pid : closed_kernel) EXPECT_TRUE(ends_within(pid, quit_patience)) << pid << " outlived the close";
        EXPECT_EQ(connection_files(runtime_dir), 1u) << "the closed notebook's connection file was left behind";
        // Nothing of the closed start is left to disconnect; the other start still runs.
        const auto again = app.call("disconnect_kernel", {{"sessionId", closed.string()}});
        EXPECT_EQ(again.at("err"),
                  boost::json::parse(R"({"kind":"NotFound","details":)" +
                                     boost::json::serialize(boost::json::value(closed.string())) + "}"));
        for (int pid : kept_kernel) EXPECT_EQ(::kill(pid, 0), 0) << "the other notebook's kernel ended with it";
        EXPECT_EQ(app.call("list_active_kernels").at("ok"), boost::json::array{});

        app.close_input();
        EXPECT_EQ(app.wait_exit(quit_patience), 0);
        EXPECT_EQ(connection_files(runtime_dir), 0u);
    }
}

}  // namespace
}  // namespace zarvo::testing
