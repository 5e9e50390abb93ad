// conda installs and removals and the provision steps, against the scripted fake conda.

#include "../env_discovery/fixture.hpp"
#include "failure_of.hpp"
#include "fake_conda.hpp"
#include "env_discovery/paths.hpp"
#include "kernels/provision.hpp"
#include "wire/writer.hpp"

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>

using namespace zarvo::kernels;
using namespace discovery_test;
using provision_test::FakeConda;
using provision_test::failure_of;

namespace {

// One ellipsis character in UTF-8, not three full stops; the messages are compared byte for byte.
const std::string dots = "\xE2\x80\xA6";

// Messages are compared in their wire form, so a change in how they are serialised fails these
// tests too.
std::string json(const InstallProgress& progress) { return zarvo::wire::to_json(progress); }

// The order matters: a package's status comes once, before its first fraction, and "Installing"
// follows the last download.
std::vector<std::string> full_install_progress() {
    return {
        json(InstallStatus{"Solving environment" + dots}),
        json(InstallStatus{"Downloading ipykernel-6.29.5" + dots}),
        json(InstallDownload{"ipykernel-6.29.5", 0.25}),
        json(InstallDownload{"ipykernel-6.29.5", 1}),
        json(InstallStatus{"Downloading tornado-6.4" + dots}),
        json(InstallDownload{"tornado-6.4", 0.5}),
        json(InstallDownload{"tornado-6.4", 1}),
        json(InstallStatus{"Installing" + dots}),
    };
}

// The members are initialised in the order they are declared, and the later ones use box, so it
// must stay first. The fake's folder leads path_text so that it is found before any conda in the
// system folders.
class Provision : public ::testing::Test {
protected:
    Sandbox box;
    FakeConda conda{box.path("bin")};
    std::string path_text = box.path("bin") + ":/usr/bin:/bin";
    std::string prefix = box.path("envs/fixture");
    std::vector<std::string> sent;

    // The callback keeps a pointer to the fixture and appends to sent, so a test that makes
    // several calls has to clear sent between them.
    ProgressCallback record() {
        return [this](const InstallProgress& progress) { sent.push_back(json(progress)); };
    }
};

TEST_F(Provision, InstallStreamsProgressAndRunsCondaWithThePathText) {
    run(conda_install(prefix, "ipykernel", path_text, record()));
    EXPECT_EQ(sent, full_install_progress());
    ASSERT_EQ(conda.calls().size(), 1u);
    EXPECT_EQ(conda.calls()[0],
              (std::vector<std::string>{"install", "-p", prefix, "-c", "conda-forge", "-y", "--json", "ipykernel"}));
    // The fake sees the path text given to the call as its own PATH, not the one of the test
    // process.
    EXPECT_EQ(conda.paths()[0], path_text);
}

TEST_F(Provision, InstallKeepsReadingPastOutputThatIsNotUtf8) {
    // A megabyte of it, far more than a pipe holds: conda would stall if the reading stopped.
    conda.set_mode("invalid-utf8");
    run(conda_install(prefix, "ipykernel", path_text, record()));
    // The unreadable output adds no message and hides none: the sequence is the same as in a plain
    // install.
    EXPECT_EQ(sent, full_install_progress());
}

TEST_F(Provision, InstallReportsProgressWhileCondaStillRuns) {
    // The fake waits for its release after the first progress line and fails when none comes.
    conda.set_mode("slow");
    bool released = false;
    ProgressCallback release_on_download = [&](const InstallProgress& progress) {
        sent.push_back(json(progress));
        // Releasing from inside the callback is the point: if progress were held back until conda
        // ended, the release would never come. The flag keeps later fractions from releasing
        // again.
        if (std::holds_alternative<InstallDownload>(progress) && !released) {
            released = true;
            conda.release();
        }
    };
    run(conda_install(prefix, "ipykernel", path_text, release_on_download));
    EXPECT_EQ(sent, full_install_progress());
}

TEST_F(Provision, InstallWithoutProgressLinesStillSucceeds) {
    conda.set_mode("non-json");
    run(conda_install(prefix, "ipykernel", path_text, record()));
    // These two statuses do not depend on conda's output. The first is sent before conda is
    // started, the second only when the install gets past the point where the failures below stop.
    EXPECT_EQ(sent, (std::vector<std::string>{json(InstallStatus{"Solving environment" + dots}),
                                              json(InstallStatus{"Installing" + dots})}));
}

TEST_F(Provision, InstallFailures) {
    struct Case {
        std::string mode;
        std::string error;
    };
    // The message ends with conda's own error text when there is one, else with how the process
    // ended. Error output that is not UTF-8 counts as no text here, so that case gives the exit
    // status, unlike in a removal.
    const Case cases[] = {
        {"fail", "conda install ipykernel failed: CondaHTTPError: HTTP 000 CONNECTION FAILED"},
        {"not-found",
         "conda install ipykernel failed: PackagesNotFoundError: The following packages are missing from the target "
         "environment:\n  - ipykernel"},
        {"silent-fail", "conda install ipykernel failed (exit status: 1)"},
        {"invalid-stderr-fail", "conda install ipykernel failed (exit status: 1)"},
        {"kill", "conda install ipykernel failed (signal: 9 (SIGKILL))"},
    };
    for (const auto& c : cases) {
        // The fixture lives through all the cases, so what an earlier one sent has to go first.
        sent.clear();
        conda.set_mode(c.mode);
        EXPECT_EQ(failure_of(conda_install(prefix, "ipykernel", path_text, record())), c.error) << c.mode;
        // The sequence stops where it failed.
        EXPECT_EQ(sent, std::vector<std::string>{json(InstallStatus{"Solving environment" + dots})}) << c.mode;
    }
}

TEST_F(Provision, InstallWithoutACondaToRun) {
    // This relies on the system folders holding no conda. The lookup fails before anything is
    // sent, whereas the conda below that is found but cannot be started has already caused the
    // first status.
    EXPECT_EQ(failure_of(conda_install(prefix, "ipykernel", "/usr/bin:/bin", record())), "conda not found on PATH");
    EXPECT_TRUE(sent.empty());

    // Found (a regular file is enough) but not executable: it cannot be started.
    write_file(box.path("noexec/conda"), "#!/bin/sh\n");
    EXPECT_EQ(failure_of(conda_install(prefix, "ipykernel", box.path("noexec"), record())),
              "spawning conda install ipykernel");
    EXPECT_EQ(sent, std::vector<std::string>{json(InstallStatus{"Solving environment" + dots})});
}

TEST_F(Provision, RemoveTellsRemovedFromNotInstalledFromFailed) {
    struct Case {
        std::string mode;
        std::optional<bool> removed;  // none: fails with `error`
        std::string error;
    };
    // A package that is not there is an answer, false, not a failure, although "not-found" fails
    // an install. Bytes that are not UTF-8 are each shown as the replacement character, so the
    // readable word "broken" survives in the message.
    const Case cases[] = {
        {"ok", true, ""},
        {"not-found", false, ""},
        {"missing", false, ""},
        {"fail", std::nullopt, "conda remove ipykernel failed: CondaHTTPError: HTTP 000 CONNECTION FAILED"},
        {"silent-fail", std::nullopt, "conda remove ipykernel failed (exit status: 1)"},
        {"invalid-stderr-fail", std::nullopt,
         "conda remove ipykernel failed: \xEF\xBF\xBD\xEF\xBF\xBD broken \xEF\xBF\xBD"},
        {"kill", std::nullopt, "conda remove ipykernel failed (signal: 9 (SIGKILL))"},
    };
    for (const auto& c : cases) {
        conda.set_mode(c.mode);
        if (c.removed) {
            EXPECT_EQ(run(conda_remove(prefix, "ipykernel", path_text)), *c.removed) << c.mode;
        } else {
            EXPECT_EQ(failure_of(conda_remove(prefix, "ipykernel", path_text)), c.error) << c.mode;
        }
    }
    // The last case is the one that gets killed, so the fake records its call before it dies. A
    // removal passes neither a channel nor "--json".
    EXPECT_EQ(conda.calls().back(), (std::vector<std::string>{"remove", "-p", prefix, "-y", "ipykernel"}));
    EXPECT_EQ(conda.paths().back(), path_text);
}

TEST_F(Provision, RemoveWithoutACondaToRun) {
    EXPECT_EQ(failure_of(conda_remove(prefix, "ipykernel", "/usr/bin:/bin")), "conda not found on PATH");
    write_file(box.path("noexec/conda"), "#!/bin/sh\n");
    EXPECT_EQ(failure_of(conda_remove(prefix, "ipykernel", box.path("noexec"))), "running conda remove ipykernel");
}

TEST(ProvisionStep, OutcomesAndMessages) {
    struct Case {
        std::string script;
        std::string error;
    };
    // An empty error means that the step succeeded. Error output is trimmed before it is quoted,
    // so "  it broke  " gives "it broke". What goes to standard output is not used: "ignored" does
    // not appear, and the exit status is given instead.
    const Case cases[] = {
        {"exit 0", ""},
        {"head -c 1000000 /dev/zero; exit 0", ""},  // standard output is drained and discarded
        {"echo '  it broke  ' >&2; exit 2", "ipykernel install failed: it broke"},
        {"echo ignored; exit 3", "ipykernel install failed (exit status: 3)"},
        {"kill -9 $$", "ipykernel install failed (signal: 9 (SIGKILL))"},
    };
    for (const auto& c : cases) {
        auto command = provision_command("/bin/sh", {"-c", c.script}, "/usr/bin:/bin");
        EXPECT_EQ(failure_of(run_kernel_provision_step("ipykernel install", std::move(command))), c.error) << c.script;
    }
    // A program that cannot be started gives "running" and the step's label, without a status,
    // since no process ended.
    auto missing = provision_command("/nonexistent/python", {"-m", "ipykernel"}, "/usr/bin:/bin");
    EXPECT_EQ(failure_of(run_kernel_provision_step("ipykernel install", std::move(missing))),
              "running ipykernel install");
}

TEST(ProvisionStep, ChildGetsThePathTextAndNoInput) {
    Sandbox box;
    const std::string out = box.path("seen");
    // The script writes its PATH and then copies its standard input to the same file. The file
    // ending after the PATH line shows that the input was empty, and an input left open would keep
    // cat waiting.
    auto command = provision_command("/bin/sh", {"-c", "echo \"$PATH\" > '" + out + "'; cat >> '" + out + "'"},
                                     "/opt/x/bin:/usr/bin:/bin");
    run(run_kernel_provision_step("step", std::move(command)));
    EXPECT_EQ(*zarvo::env_discovery::read_file(out), "/opt/x/bin:/usr/bin:/bin\n");
}

TEST(ExitStatusWording, CodesAndSignals) {
    using zarvo::runtime::ExitStatus;
    // A status carries either an exit code or a signal number, and the wording follows the one
    // that is present. The messages of failed installs and removals end in this text.
    EXPECT_EQ(exit_status_wording(ExitStatus{1, std::nullopt}), "exit status: 1");
    EXPECT_EQ(exit_status_wording(ExitStatus{0, std::nullopt}), "exit status: 0");
    EXPECT_EQ(exit_status_wording(ExitStatus{std::nullopt, 9}), "signal: 9 (SIGKILL)");
    EXPECT_EQ(exit_status_wording(ExitStatus{std::nullopt, 15}), "signal: 15 (SIGTERM)");
}

}  // namespace

// A read error on either of conda's pipes ends that pipe's reading without failing it: standard
// output gives no more progress, standard error gives the empty text.
TEST(ProvisionReaders, ReadErrorEndsTheReading) {
    Sandbox box;
    // Every read of a directory's descriptor fails (EISDIR).
    auto failing_pipe = [dir = box.path()](const boost::asio::any_io_executor& executor) {
        return zarvo::runtime::PipeReader(
            executor, zarvo::runtime::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    };

    // Starts as something other than the expected empty text, so that a read that never assigned
    // it would be noticed.
    std::string error_output = "unset";
    // The coroutine uses the lambda's captures for as long as it runs. The lambda is a temporary
    // that lives until the whole statement ends, so the call has to stay inside run's argument;
    // storing the awaitable and running it later would leave the captures dangling.
    run([&]() -> boost::asio::awaitable<void> {
        error_output = co_await read_pipe_to_string(failing_pipe(co_await boost::asio::this_coro::executor));
    }());
    EXPECT_EQ(error_output, "");

    std::vector<std::string> sent;
    // No progress is expected, so the empty list alone could not tell a finished reading from one
    // that never came back; this flag is set only after the read returns.
    bool ended = false;
    run([&]() -> boost::asio::awaitable<void> {
        auto pipe = failing_pipe(co_await boost::asio::this_coro::executor);
        CondaProgressReader reader([&](const InstallProgress& progress) { sent.push_back(json(progress)); });
        co_await read_conda_progress(pipe, reader);
        ended = true;
    }());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sent.empty());
}
