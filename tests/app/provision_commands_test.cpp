// Kernel provisioning and the environment watcher through `zarvo --headless`: a conda
// environment (a real venv that sees Debian's ipykernel, managed by the scripted fake conda),
// progress over the "onProgress" channel, the kernelspec listing, and every refusal.

#include "../kernels/fake_conda.hpp"
#include "driven_host.hpp"
#include "headless_session.hpp"
#include "support/process_end.hpp"
#include "support/test_directories.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Spelled as UTF-8 bytes so that comparing it with the host's progress texts does not depend on
// the encoding of this source. It closes each expected "status" text below.
const std::string dots = "\xE2\x80\xA6";

// Builds the environment argument the kernel commands take. The kind follows the manager: "conda"
// stays "conda", anything else such as "pip" becomes "virtualenv". With a null `python`,
// python_path still names prefix/bin/python and only runtime_paths.python is null, so the tests of
// an environment without Python turn on runtime_paths, not on python_path. A string `python` goes
// into both places, which lets a test put a script where the interpreter would be.
json::object environment_json(const std::string& prefix, const std::string& manager, json::value python) {
    return json::object{{"kind", manager == "conda" ? "conda" : "virtualenv"},
                        {"python_path", python.is_string() ? python : json::value(prefix + "/bin/python")},
                        {"version", "3.11.2"},
                        {"name", "Fixture Env"},
                        {"prefix", prefix},
                        {"package_manager", manager},
                        {"metadata", json::object{}},
                        {"runtime_paths", json::object{{"python", python}, {"r", nullptr}, {"julia", nullptr}}},
                        {"language", nullptr}};
}

// "status <message>" or "download <package> <fraction>", the keys checked in their order.
std::string describe(const json::object& message) {
    // A Boost.JSON object iterates in insertion order, so for a parsed line this is the order the
    // keys had in the text. Comparing the vector therefore fails on a reordered key as well as on
    // a missing or extra one.
    std::vector<std::string> keys;
    for (const auto& entry : message) keys.emplace_back(entry.key());
    const std::string kind(message.at("kind").as_string());
    if (kind == "status") {
        EXPECT_EQ(keys, (std::vector<std::string>{"kind", "message"}));
        return "status " + std::string(message.at("message").as_string());
    }
    // Any kind but "status" must have the shape of a download. The text returned below starts with
    // the kind as received, so an unexpected kind also shows up in the caller's comparison.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "package", "fraction"}));
    // "%g" drops trailing zeros, so a fraction reads the same whether it came as 1 or 1.0: both
    // give "1", and a quarter gives "0.25". The conversion to double throws on null, so a download
    // of unknown size cannot be described this way.
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%g", message.at("fraction").to_number<double>());
    return kind + " " + std::string(message.at("package").as_string()) + " " + fraction;
}

// Asks the running host instead of looking at the disk, so it tests the listing too. An answer
// without "ok" throws out of `at` and fails the test instead of passing for an absent kernel.
bool lists_spec(HeadlessSession& session, const std::string& name) {
    // Kept in a local because the loop walks an array inside the answer; a temporary here could be
    // gone before the first iteration.
    auto answer = session.call("list_kernel_specs");
    for (const auto& spec : answer.at("ok").as_array()) {
        if (spec.as_object().at("name").as_string() == name) return true;
    }
    return false;
}

// Gives each test its own directory holding the fake conda, a real virtual environment and a
// running headless host. A test sets the fake's mode, sends commands through `session_`, then
// checks the answers, the progress lines and the calls that the fake recorded.
class ProvisionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory comes first because the fake conda and the environment live in it, and the
        // fake is in place before the host starts with its directory on PATH.
        dir_ = zarvo::testing::make_temp_directory("zarvo-provision");
        conda_ = std::make_unique<provision_test::FakeConda>(dir_ / "bin");
        session_ = start_session();
        prefix_ = (dir_ / "envs/fixture").string();
        // --system-site-packages is what makes the machine's ipykernel importable in this
        // environment. The host can then really register a kernel and probe for one, although the
        // conda that "installs" it is a script.
        const std::string make = "/usr/bin/python3 -m venv --without-pip --system-site-packages '" + prefix_ + "'";
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against an
        // environment that was not created. TearDown still runs.
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override {
        // Dropped before the directory is removed, since the host's PATH and the environment it
        // works on lie inside it.
        session_.reset();
        // With an error code the removal reports failure instead of throwing, so leftovers that
        // cannot be deleted do not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    /// The application with the fake conda on its PATH, in a home of its own.
    std::unique_ptr<HeadlessSession> start_session() const {
        // The fake's directory stands before /usr/bin, so its conda wins over one installed on the
        // machine. When a test assigns the result to `session_`, the new host is started before
        // the old session is destroyed.
        return std::make_unique<HeadlessSession>(
            std::vector<std::string>{"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=", "JUPYTER_DATA_DIR=",
                                     "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin"});
    }

    // Reads `prefix_`, so it is of use only once SetUp has filled that in.
    json::object conda_env() const { return environment_json(prefix_, "conda", json::value(prefix_ + "/bin/python")); }

    // Root of what the fixture creates; TearDown removes it with its contents.
    fs::path dir_;
    std::unique_ptr<provision_test::FakeConda> conda_;
    // Replaced by tests that quit the host, so home() and lines() refer to the latest session, not
    // to the one SetUp started.
    std::unique_ptr<HeadlessSession> session_;
    std::string prefix_;
};

// Follows one kernel through its whole life: install with progress, listing, status, then removal.
// Later checks build on earlier ones, so the order matters.
TEST_F(ProvisionCommands, InstallStreamsProgressRegistersTheKernelAndUninstallRemovesIt) {
    // The fake waits after its first progress line until released: progress flows while it runs.
    conda_->set_mode("slow");
    // Sent without waiting for the answer: the fake is held until release() below, so a blocking
    // call here would wait for something only this thread can trigger. The 7 is the channel number
    // that the progress lines carry.
    const int id = session_->send(
        "install_kernel", {{"language", "python"}, {"environment", conda_env()}, {"onProgress", "__CHANNEL__:7"}});
    // Seeing a download before release() shows that progress is passed on while conda still runs,
    // not gathered and delivered at its end. Lines without a "message" are possible on a channel,
    // hence the null check before it is read.
    auto first_download = session_->wait_for([](const json::object& line) {
        const auto* message = line.if_contains("message");
        return line.contains("channel") && message && message->as_object().at("kind") == "download";
    });
    ASSERT_TRUE(first_download);
    conda_->release();
    auto answer = session_->answer(id, std::chrono::seconds(120));
    ASSERT_TRUE(answer.contains("ok")) << json::serialize(answer);
    EXPECT_TRUE(answer.at("ok").is_null());

    // The messages are collected only after the answer, when the install is over, so the list can
    // be compared whole.
    std::vector<std::string> messages;
    for (const auto& line : session_->lines()) {
        const auto* channel = line.if_contains("channel");
        if (!channel || channel->as_int64() != 7 || !line.contains("message")) continue;
        // The index must equal the number of messages seen so far. The nine expected ones carry 0
        // to 8, so a lost, repeated or reordered message fails here even if its text looks right.
        EXPECT_EQ(line.at("index").as_int64(), static_cast<std::int64_t>(messages.size()));
        messages.push_back(describe(line.at("message").as_object()));
    }
    const std::vector<std::string> expected = {
        "status Solving environment" + dots,
        "status Downloading ipykernel-6.29.5" + dots,
        "download ipykernel-6.29.5 0.25",
        "download ipykernel-6.29.5 1",
        "status Downloading tornado-6.4" + dots,
        "download tornado-6.4 0.5",
        "download tornado-6.4 1",
        "status Installing" + dots,
        "status Registering kernel" + dots,
    };
    EXPECT_EQ(messages, expected);
    // The first recorded call must be the install itself, with its exact arguments; a command run
    // before it would take its place in the record.
    EXPECT_EQ(conda_->calls().front(),
              (std::vector<std::string>{"install", "-p", prefix_, "-c", "conda-forge", "-y", "--json", "ipykernel"}));
    // The environment's name "Fixture Env" appears in the kernel's name as "fixture-env", after
    // the prefix and the language.
    EXPECT_TRUE(lists_spec(*session_, "zarvo-python-fixture-env"));
    EXPECT_TRUE(fs::exists(session_->home() / ".local/share/jupyter/kernels/zarvo-python-fixture-env/kernel.json"));

    auto status = session_->call("kernel_install_status", {{"language", "python"}, {"environment", conda_env()}});
    EXPECT_EQ(json::serialize(status.at("ok")), "true");

    // "slow" would hold the removal too, waiting for another release, so the mode changes before
    // the command is sent.
    conda_->set_mode("ok");
    auto removed = session_->call("uninstall_kernel", {{"language", "python"}, {"environment", conda_env()}},
                                  std::chrono::seconds(120));
    ASSERT_TRUE(removed.contains("ok")) << json::serialize(removed);
    EXPECT_FALSE(lists_spec(*session_, "zarvo-python-fixture-env"));
    EXPECT_EQ(conda_->calls().back(), (std::vector<std::string>{"remove", "-p", prefix_, "-y", "ipykernel"}));
}

// The end of the headless input while a kernel is being installed or removed ends the running step,
// with what it started, at once, whichever step it is: the quit does not wait for the command's
// answer, conda does not go on changing the environment after the application has gone, and no
// kernel is registered for an install cut short.
TEST_F(ProvisionCommands, TheEndOfInputEndsTheRunningStepAtOnceAndRegistersNothing) {
    struct Case {
        const char* step;  ///< the name the running step reports itself under
        const char* command;
        const char* conda_mode;
        bool hanging_python;  ///< the environment's Python, which registers the kernel, hangs
    };
    // Half the 30 s the host gives the answers it owes: a quit that waits for the command cannot pass.
    constexpr auto well_before_the_wait = std::chrono::seconds(15);
    // The fake conda says "install <pid>" or "remove <pid>" here when it starts.
    Reports reports(dir_ / "bin/reports");
    // The shell writes its own pid and then becomes the sleep through exec, which keeps the pid.
    // The reported number is thus the process that must be gone after the quit.
    const fs::path python =
        script(dir_ / "python", "echo \"registration $$\" > '" + reports.path().string() + "'\nexec sleep 1000");
    // "slow" waits (after a first progress line when installing) for a release that never comes.
    for (const Case& c :
         {Case{"install", "install_kernel", "slow", false}, Case{"registration", "install_kernel", "ok", true},
          Case{"remove", "uninstall_kernel", "slow", false}}) {
        SCOPED_TRACE(c.step);
        // In the registration case conda runs in "ok" mode so that the install gets past it, and
        // the hanging Python then holds the next step.
        conda_->set_mode(c.conda_mode);
        json::object args{
            {"language", "python"},
            {"environment",
             c.hanging_python ? environment_json(prefix_, "conda", json::value(python.string())) : conda_env()}};
        // Only the install is given a progress channel. The command is a char pointer, so one side
        // is made a string to compare the text and not the addresses.
        if (c.command == std::string("install_kernel")) args["onProgress"] = "__CHANNEL__:5";
        // Each case ends its host, so each needs a new one.
        session_ = start_session();
        session_->send(c.command, args);
        // The quit must fall in the middle of the step, so the test goes on only once the step's
        // own process has reported its pid.
        const std::vector<int> running = reports.wait_for(c.step);
        ASSERT_FALSE(running.empty()) << "the step did not start";

        // Taken before the input closes, so the measured time covers the whole quit.
        const auto quit_at = std::chrono::steady_clock::now();
        session_->close_input();
        EXPECT_EQ(session_->wait_exit(quit_patience), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - quit_at, well_before_the_wait)
            << "the quit waited for the command";
        EXPECT_TRUE(ends_within(running.back(), quit_patience)) << "the step outlived the application";
        EXPECT_FALSE(fs::exists(session_->home() / ".local/share/jupyter/kernels/zarvo-python-fixture-env"))
            << "a kernel registered for an install cut short";
    }
}

// The registration copies the kernelspec into place file by file, removing the one of that name
// first. Cut short there, by the quit or with the application killed outright, it neither takes the
// working kernelspec of an earlier install away nor leaves a half-written one in its place.
TEST_F(ProvisionCommands, ARegistrationCutShortLeavesTheEarlierKernelspecAsItWas) {
    // The two ends differ in what the application can still do: on a quit it can stop the
    // registration and tidy up, while SIGKILL gives it no chance to do either.
    enum class End { quit, killed_outright };
    for (End end : {End::quit, End::killed_outright}) {
        const std::string name = end == End::quit ? "quit" : "killed-outright";
        SCOPED_TRACE(name);
        // A separate report file for each way of ending keeps a pid from the first round from
        // being taken for the second's.
        Reports reports(dir_ / ("reports-" + name));
        // Copies as Jupyter does, into the user's kernels or under --prefix: removes the kernelspec of
        // that name, writes the start of its kernel.json, then says so and hangs.
        const fs::path python = script(
            dir_ / ("python-" + name),
            "dest=\"${XDG_DATA_HOME:-$HOME/.local/share}/jupyter/kernels\"\n"
            "while [ $# -gt 0 ]; do\n"
            "  case \"$1\" in --prefix) dest=\"$2/share/jupyter/kernels\"; shift;; --name) name=\"$2\"; shift;; esac\n"
            "  shift\n"
            "done\n"
            "rm -rf \"$dest/$name\"\nmkdir -p \"$dest/$name\"\nprintf '{\"argv\": [' > \"$dest/$name/kernel.json\"\n"
            "echo \"registration $$\" > '" +
                reports.path().string() + "'\nexec sleep 1000");
        // Kept as a string because the file is compared with it byte for byte at the end. The
        // display name "Earlier" also tells this kernelspec apart in the listing.
        const std::string earlier =
            R"({"argv": [")" + python.string() + R"(", "-f", "{connection_file}"], "display_name": "Earlier"})";
        session_ = start_session();
        // The home is known only once the session exists, so the earlier kernelspec is written
        // after the start but before the install is sent.
        const fs::path spec = session_->home() / ".local/share/jupyter/kernels/zarvo-python-fixture-env";
        fs::create_directories(spec);
        std::ofstream(spec / "kernel.json") << earlier;
        session_->send("install_kernel",
                       {{"language", "python"},
                        {"environment", environment_json(prefix_, "conda", json::value(python.string()))},
                        {"onProgress", "__CHANNEL__:5"}});
        const std::vector<int> running = reports.wait_for("registration");
        ASSERT_EQ(running.size(), 1u) << "the registration did not start";
        if (end == End::quit) {
            session_->close_input();
            EXPECT_EQ(session_->wait_exit(quit_patience), 0);
        } else {
            // The killed application cannot stop its child, so the test kills the registration
            // itself two lines below. The exit is expected as 128 plus the signal number: 128 + 9
            // = 137.
            session_->send_signal(SIGKILL);
            EXPECT_EQ(session_->wait_exit(quit_patience), 128 + SIGKILL);
            ::kill(running[0], SIGKILL);
        }
        EXPECT_TRUE(ends_within(running[0], quit_patience));

        // A second host on the same home shows what the user would find at the next start. The
        // first one is gone by now, so the listing can come only from what is on disk.
        HeadlessSession again(
            {"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=", "JUPYTER_DATA_DIR=", "HOME=" + session_->home().string(),
             "XDG_DATA_HOME=" + (session_->home() / ".local/share").string()});
        const json::object answer = again.call("list_kernel_specs");
        std::vector<std::string> listed;
        for (const auto& listed_spec : answer.at("ok").as_array()) {
            const std::string spec_name(listed_spec.as_object().at("name").as_string());
            // System kernels may be listed as well and depend on the machine, so only names with
            // the application's prefix are compared.
            if (!spec_name.starts_with("zarvo-")) continue;  // the machine's own
            listed.push_back(spec_name);
            EXPECT_EQ(listed_spec.as_object().at("display_name"), "Earlier");
        }
        // Comparing the whole list catches both failures: a lost kernelspec leaves it empty, and a
        // half-written copy listed under another "zarvo-" name makes it longer.
        EXPECT_EQ(listed, std::vector<std::string>{"zarvo-python-fixture-env"});
        std::ifstream file(spec / "kernel.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), earlier);
        // Checked only for the quit, because a process ended by SIGKILL cannot remove its
        // temporary files.
        if (end == End::quit) {
            // The quit takes away what the registration wrote aside.
            std::vector<std::string> beside;
            for (const auto& entry : fs::directory_iterator(session_->home() / ".local/share/jupyter")) {
                beside.push_back(entry.path().filename().string());
            }
            // With "kernels" as the sole entry, nothing written next to it for the registration
            // has stayed behind.
            EXPECT_EQ(beside, std::vector<std::string>{"kernels"});
        }
    }
}

// A size that conda does not give must arrive as an explicit null, not as 0 or a missing key.
TEST_F(ProvisionCommands, ADownloadOfUnknownSizeCarriesANullFraction) {
    conda_->set_mode("unsized");
    auto answer = session_->call(
        "install_kernel", {{"language", "python"}, {"environment", conda_env()}, {"onProgress", "__CHANNEL__:3"}},
        std::chrono::seconds(120));
    ASSERT_TRUE(answer.contains("ok")) << json::serialize(answer);
    std::vector<std::string> downloads;
    for (const auto& line : session_->lines()) {
        const auto* message = line.if_contains("message");
        if (!line.contains("channel") || !message || message->as_object().at("kind") != "download") continue;
        // Compared as serialized text, since describe() would throw on the null fraction.
        downloads.push_back(json::serialize(*message));
    }
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.back(), R"({"kind":"download","package":"pip-24.0","fraction":null})");
}

// Runs a table of refusals first, then two failures of conda itself. The table's rows also fix
// which check comes first when several would apply.
TEST_F(ProvisionCommands, RefusalsAndFailuresAnswerWithTheirTexts) {
    const auto pip_env = environment_json(prefix_, "pip", json::value(prefix_ + "/bin/python"));
    const auto no_python = environment_json(prefix_, "conda", nullptr);
    struct Case {
        std::string command;
        std::string language;
        json::object environment;
        std::string error;
    };
    // The language is checked before the manager: julia in a pip environment gets the julia text,
    // not the conda one. Languages are case-sensitive, so "Python" is refused where "python" is
    // accepted. R is refused in `conda_env()` because its runtime_paths.r is null.
    const Case cases[] = {
        {"install_kernel", "julia", conda_env(), "no kernel available for julia"},
        {"install_kernel", "julia", pip_env, "no kernel available for julia"},
        {"install_kernel", "Python", conda_env(), "no kernel available for Python"},
        {"install_kernel", "python", pip_env,
         "unavailable: kernel installation is only supported for conda environments for now"},
        {"install_kernel", "python", no_python,
         "unavailable: this environment has no Python interpreter to install a kernel into"},
        {"install_kernel", "r", conda_env(),
         "unavailable: this environment has no R interpreter to install a kernel into"},
        {"uninstall_kernel", "julia", pip_env, "no kernel available for julia"},
        {"uninstall_kernel", "python", pip_env,
         "unavailable: kernel uninstallation is only supported for conda environments for now"},
        {"uninstall_kernel", "python", no_python, "unavailable: this environment has no Python interpreter"},
        {"uninstall_kernel", "r", conda_env(), "unavailable: this environment has no R interpreter"},
        {"kernel_install_status", "julia", conda_env(), "no kernel available for julia"},
    };
    int channel = 100;
    for (const auto& c : cases) {
        json::object args{{"language", c.language}, {"environment", c.environment}};
        // Each install gets a channel number of its own; the six install rows use 101 to 106.
        if (c.command == "install_kernel") args["onProgress"] = "__CHANNEL__:" + std::to_string(++channel);
        auto answer = session_->call(c.command, args);
        ASSERT_TRUE(answer.contains("err")) << c.command << " " << json::serialize(answer);
        EXPECT_EQ(answer.at("err"), json::value(c.error)) << c.command << " " << c.language;
    }
    // Refused before anything ran: no progress and no conda.
    for (const auto& line : session_->lines()) EXPECT_FALSE(line.contains("message")) << json::serialize(line);
    // Has to stay ahead of the two cases below, which do run conda and would add to the record.
    EXPECT_TRUE(conda_->calls().empty());

    // Here conda does start but dies by a signal, so the error names the signal, having no message
    // from conda to quote.
    conda_->set_mode("kill");
    auto killed = session_->call(
        "install_kernel", {{"language", "python"}, {"environment", conda_env()}, {"onProgress", "__CHANNEL__:1"}});
    EXPECT_EQ(killed.at("err"), json::value("conda install ipykernel failed (signal: 9 (SIGKILL))"));
    // Now conda ends by itself with an error, and the answer carries conda's own text after the
    // name of the failed command.
    conda_->set_mode("fail");
    auto failed = session_->call("uninstall_kernel", {{"language", "python"}, {"environment", conda_env()}});
    EXPECT_EQ(failed.at("err"),
              json::value("conda remove ipykernel failed: CondaHTTPError: HTTP 000 CONNECTION FAILED"));
}

// Unlike install and uninstall, the status does not depend on the package manager, and a missing
// interpreter answers false instead of an error.
TEST_F(ProvisionCommands, StatusProbesAnyEnvironment) {
    struct Case {
        json::object environment;
        std::string language;
        bool installed;
    };
    // The first row expects true although nothing was installed in this test: the environment sees
    // the machine's ipykernel. The other two have a null runtime path for the language asked
    // about, so there is nothing to probe.
    const Case cases[] = {
        {environment_json(prefix_, "pip", json::value(prefix_ + "/bin/python")), "python", true},
        {environment_json(prefix_, "conda", nullptr), "python", false},
        {environment_json(prefix_, "conda", json::value(prefix_ + "/bin/python")), "r", false},
    };
    for (const auto& c : cases) {
        auto answer =
            session_->call("kernel_install_status", {{"language", c.language}, {"environment", c.environment}});
        EXPECT_EQ(answer.at("ok"), json::value(c.installed)) << json::serialize(c.environment);
    }
}

TEST_F(ProvisionCommands, MalformedEnvironmentIsRefusedByTheDispatcher) {
    auto environment = conda_env();
    // One required key is taken out of an otherwise valid environment, so the refusal can be due
    // only to that key.
    environment.erase("metadata");
    auto answer = session_->call(
        "install_kernel", {{"language", "python"}, {"environment", environment}, {"onProgress", "__CHANNEL__:3"}});
    ASSERT_TRUE(answer.contains("err"));
    const std::string error(answer.at("err").as_string());
    // Only the command and the missing key are looked for, which leaves the rest of the wording
    // free to change.
    EXPECT_NE(error.find("install_kernel"), std::string::npos) << error;
    EXPECT_NE(error.find("metadata"), std::string::npos) << error;
    EXPECT_TRUE(conda_->calls().empty());
}

// Uses no fixture because that would put the fake conda on PATH. It relies on the machine having
// no conda in /usr/bin or /bin.
TEST(ProvisionWithoutConda, CondaNotFoundOnPath) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=", "PATH=/usr/bin:/bin"});
    // This prefix is not created, yet the expected error is about conda, so a missing conda is
    // reported before the missing directory matters.
    const std::string prefix = (session.home() / "env").string();
    const auto env = environment_json(prefix, "conda", json::value(prefix + "/bin/python"));
    auto install =
        session.call("install_kernel", {{"language", "python"}, {"environment", env}, {"onProgress", "__CHANNEL__:1"}});
    EXPECT_EQ(install.at("err"), json::value("conda not found on PATH"));
    auto uninstall = session.call("uninstall_kernel", {{"language", "python"}, {"environment", env}});
    EXPECT_EQ(uninstall.at("err"), json::value("conda not found on PATH"));
    for (const auto& line : session.lines()) EXPECT_FALSE(line.contains("message")) << json::serialize(line);
}

// Covers the watcher's whole use: start it, change the environment, get the event, then call again
// without a prefix and with a mistyped one.
TEST_F(ProvisionCommands, WatchedEnvironmentAnnouncesPackageChanges) {
    auto watched = session_->call("watch_active_environment", {{"prefix", prefix_}, {"pythonPath", nullptr}});
    ASSERT_TRUE(watched.contains("ok")) << json::serialize(watched);
    fs::path site;
    // The directory under lib is named after the Python version, so it is looked up instead of
    // written out. The loop keeps the last entry, which is enough while the new environment has a
    // single one.
    for (const auto& entry : fs::directory_iterator(fs::path(prefix_) / "lib")) site = entry.path() / "site-packages";
    // Created only after the watch was answered, so the change falls in the watched period. An
    // empty file is enough, as a new entry in site-packages is the change.
    std::ofstream(site / "new_module.py") << "";
    auto event = session_->wait_for([](const json::object& line) {
        const auto* name = line.if_contains("event");
        return name && *name == "lsp-environment-changed";
    });
    ASSERT_TRUE(event);
    // The argument arrives as pythonPath and comes back as python_path, with the null kept.
    // Comparing serialized text also fixes the order of the keys.
    EXPECT_EQ(json::serialize(event->at("payload")),
              json::serialize(json::object{{"prefix", prefix_}, {"python_path", nullptr}}));

    // Without a prefix the command is still valid and answers "ok", whereas the number given as
    // prefix below is refused with an error that names the field.
    auto cleared = session_->call("watch_active_environment", json::object{});
    EXPECT_TRUE(cleared.contains("ok")) << json::serialize(cleared);
    auto mistyped = session_->call("watch_active_environment", {{"prefix", 3}});
    ASSERT_TRUE(mistyped.contains("err"));
    EXPECT_NE(std::string(mistyped.at("err").as_string()).find("prefix"), std::string::npos);
}

}  // namespace
}  // namespace zarvo::testing
