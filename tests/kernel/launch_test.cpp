/*
 * Checks the steps that prepare a kernel start against the real system: temporary directories,
 * loopback sockets, a Python child process and this process's own descriptor table. The early
 * tests take the runtime directory and the ports separately, the later ones the working directory,
 * interrupt mode, command line and environment. The last two run prepare_kernel_launch, which
 * joins several of these steps, once to success and once into a failure. Expected failures go
 * through testing::failure_of, so a test can compare the error's kind and text. Port state is
 * judged from outside by trying to bind, not by asking the object that holds the ports.
 */
#include "kernel/launch/launch.hpp"
#include "kernel/launch/runtime_dir.hpp"
#include "kernel/types/errors.hpp"

#include "test_support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::kernel {
namespace {

// Stands in for the process environment, so a case never depends on the variables of the machine
// running it. The map is captured by value because the returned function outlives the argument. A
// name missing from the map gives nullopt, while a name present with an empty value gives an
// engaged, empty string, so callers can tell unset from empty.
EnvLookup lookup(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// jupyter_core decides the runtime directory in the same environments; it is the oracle.
TEST(RuntimeDir, FollowsJupyterCoresRules) {
    testing::TempDir root;
    const std::string home = (root.path() / "home").string();
    const std::vector<std::map<std::string, std::string>> cases = {
        {{"HOME", home}},
        {{"HOME", home}, {"XDG_DATA_HOME", home + "/xdg"}},
        {{"HOME", home}, {"XDG_DATA_HOME", ""}},
        {{"HOME", home}, {"XDG_DATA_HOME", home + "/xdg"}, {"JUPYTER_DATA_DIR", home + "/data"}},
        {{"HOME", home}, {"JUPYTER_DATA_DIR", home + "/data"}, {"JUPYTER_RUNTIME_DIR", home + "/rt"}},
        {{"HOME", home}, {"JUPYTER_RUNTIME_DIR", ""}, {"JUPYTER_DATA_DIR", ""}},
    };
    // All cases travel as one JSON argument, so a single interpreter answers them, printing one
    // line per case in the order of the array.
    boost::json::array cases_json;
    for (const auto& vars : cases) {
        boost::json::object object;
        for (const auto& [name, value] : vars) object[name] = value;
        cases_json.push_back(std::move(object));
    }
    // The script clears its environment before each case, so neither the child's PATH nor an
    // earlier case's variables reach the next answer.
    auto result = testing::run_process({testing::system_python, "-c", R"(
import json, os, sys
import jupyter_core.paths as p
for case in json.loads(sys.argv[1]):
    os.environ.clear()
    os.environ.update(case)
    print(p.jupyter_runtime_dir())
)",
                                        boost::json::serialize(cases_json)},
                                       {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(result.exit_code, 0);
    std::istringstream lines(result.out);
    // Walks the cases in the order they were sent, so each line read belongs to the case at hand.
    for (const auto& vars : cases) {
        std::string expected;
        std::getline(lines, expected);
        auto env_lookup = lookup(vars);
        // The home directory is looked up through the same case variables, so the HOME of the user
        // running the test plays no part.
        EXPECT_EQ(jupyter_runtime_dir(env_lookup, home_directory(env_lookup)).string(), expected);
    }
}

TEST(RuntimeDir, FallsBackToTmpJupyterWithoutAnyHome) {
    EXPECT_EQ(jupyter_runtime_dir(lookup({}), std::nullopt), std::filesystem::path("/tmp/jupyter"));
    // A data directory is enough without a home: /d gives /d/runtime, and the /tmp fallback is not
    // reached.
    EXPECT_EQ(jupyter_runtime_dir(lookup({{"JUPYTER_DATA_DIR", "/d"}}), std::nullopt),
              std::filesystem::path("/d/runtime"));
}

TEST(RuntimeDir, PrivateDirectoryIsCreatedOwnerOnlyAndRefusedWhenNotOurs) {
    testing::TempDir root;
    const auto fresh = root.path() / "fresh";
    ensure_private_directory(fresh);
    struct stat status {};
    // lstat does not follow links, so the mode checked is that of the entry itself.
    ASSERT_EQ(::lstat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_NO_THROW(ensure_private_directory(fresh));  // an existing one of ours is fine

    const auto real = root.path() / "real";
    // The link's target is a proper directory of ours, so the refusal below can only come from the
    // link itself.
    std::filesystem::create_directory(real);
    const auto link = root.path() / "link";
    std::filesystem::create_symlink(real, link);
    const auto file = root.path() / "file";
    std::ofstream(file) << "x";
    const auto foreign = root.path() / "foreign";
    std::filesystem::create_directory(foreign);
    // Giving a directory away needs privilege. Without it chown fails, the directory stays ours,
    // and the ownership check at the end is skipped.
    const bool can_chown = ::chown(foreign.c_str(), 65534, 65534) == 0;

    const std::vector<std::pair<std::filesystem::path, std::string>> refused = {
        {link, "is a symbolic link"},
        {file, "is not a directory"},
    };
    for (const auto& [path, reason] : refused) {
        KernelError error = testing::failure_of([&] { ensure_private_directory(path); });
        EXPECT_EQ(error.kind, KernelErrorKind::io);
        EXPECT_EQ(error.details, "Create runtime dir: " + path.string() + " " + reason);
    }
    if (can_chown) {
        EXPECT_EQ(testing::failure_of([&] { ensure_private_directory(foreign); }).details,
                  "Create runtime dir: " + foreign.string() + " is owned by another user");
    }
}

TEST(RuntimeDir, CreatesMissingParents) {
    testing::TempDir root;
    const auto dir = root.path() / "a" / "b" / "runtime";
    create_runtime_dir(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // A regular file in a parent's place stops directory creation even for root, which a
    // permission-based obstacle would not.
    std::ofstream(root.path() / "plain") << "x";
    EXPECT_EQ(testing::failure_of([&] { create_runtime_dir(root.path() / "plain" / "runtime"); }).kind,
              KernelErrorKind::io);
}

// Tries to bind the loopback port and reports whether that worked; any failure counts as not free.
// SO_REUSEADDR keeps leftovers of finished connections from blocking the bind, while Linux still
// refuses it when another socket listens on the port. The probe socket is closed before returning,
// so asking does not itself occupy the port.
bool port_is_free(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

TEST(KernelPorts, FiveDistinctHeldClosedOnExecAndReleasedOnClose) {
    KernelPorts ports = allocate_kernel_ports();
    // The set drops duplicates, so a size of five means that no port was handed out twice.
    EXPECT_EQ(std::set<std::uint16_t>(ports.ports.begin(), ports.ports.end()).size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NE(ports.ports[i], 0);
        // Without close-on-exec, a spawned child would inherit the listener and keep the port
        // taken after this process closed its own copy.
        EXPECT_TRUE(::fcntl(ports.listeners[i].get(), F_GETFD) & FD_CLOEXEC);
        EXPECT_FALSE(port_is_free(ports.ports[i]));
    }
    ports.close();
    // Closing gives up the sockets but leaves the numbers readable, which callers need because the
    // connection info carries the same ports.
    for (auto port : ports.ports) EXPECT_TRUE(port_is_free(port));
}

TEST(KernelLaunch, WorkingDirectoryIsTheNotebooksFolder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/project/analysis.ipynb", "/home/u/project"},
        {"project/analysis.ipynb", "project"},
        {"/analysis.ipynb", "/"},
        {"analysis.ipynb", ""},
        {"", ""},
        {"/home/\xff/n.ipynb", "/home/\xEF\xBF\xBD"},
    };
    // A file directly under the root yields "/", while a bare file name yields an empty folder.
    // The byte 0xff is not valid UTF-8 and comes back as the three bytes of U+FFFD.
    for (const auto& [notebook, expected] : cases) EXPECT_EQ(kernel_working_dir(notebook), expected) << notebook;
}

TEST(KernelLaunch, InterruptModeIsMessageOnlyForTheExactWord) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"interrupt_mode": "message"})", true},
        {R"({"interrupt_mode": "Message"})", false},
        {R"({"interrupt_mode": "signal"})", false},
        {R"({"interrupt_mode": 1})", false},
        {R"({})", false},
        {R"(["message"])", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(interrupt_mode_is_message(boost::json::parse(text)), expected) << text;
    }
    testing::TempDir spec;
    EXPECT_FALSE(interrupt_by_message_for(std::nullopt));
    EXPECT_FALSE(interrupt_by_message_for(spec.path().string()));  // no kernel.json
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next check reads it. Each later write truncates the file and replaces the spec.
    std::ofstream(spec.path() / "kernel.json") << "{\"interrupt_mode\": \"message\"";
    EXPECT_FALSE(interrupt_by_message_for(spec.path().string()));  // broken JSON
    std::ofstream(spec.path() / "kernel.json") << R"({"argv": [], "interrupt_mode": "message"})";
    EXPECT_TRUE(interrupt_by_message_for(spec.path().string()));
    // Metadata nested deeper than the parser's default: discovery offers such a spec, so its mode holds.
    std::ofstream(spec.path() / "kernel.json") << R"({"argv": [], "interrupt_mode": "message", "metadata": )"
                                               << std::string(40, '[') << std::string(40, ']') << "}";
    // Forty arrays inside the outer object make a depth of 41, above Boost.JSON's default limit of
    // 32.
    EXPECT_TRUE(interrupt_by_message_for(spec.path().string()));
    // A named pipe in the file's place is not waited on: the start would hang until a writer came.
    std::filesystem::remove(spec.path() / "kernel.json");
    ASSERT_EQ(::mkfifo((spec.path() / "kernel.json").c_str(), 0600), 0);
    EXPECT_FALSE(interrupt_by_message_for(spec.path().string()));
}

TEST(KernelLaunch, CommandLineReplacesOnlyWholeConnectionFileElements) {
    const std::filesystem::path file = "/run/kernel-1.json";
    EXPECT_EQ(kernel_command_line({"python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"}, file),
              (std::vector<std::string>{"python3", "-m", "ipykernel_launcher", "-f", "/run/kernel-1.json"}));
    // A placeholder inside a longer element stays as written; only an element equal to it is
    // replaced.
    EXPECT_EQ(kernel_command_line({"k", "--file={connection_file}", "{connection_file}"}, file),
              (std::vector<std::string>{"k", "--file={connection_file}", "/run/kernel-1.json"}));
    EXPECT_EQ(testing::failure_of([&] { kernel_command_line({}, file); }),
              (KernelError{KernelErrorKind::protocol, "Empty argv in kernelspec"}));
}

TEST(KernelLaunch, EnvironmentSetsPathOnlyWhenGiven) {
    const std::vector<std::string> base{"HOME=/h", "PATH=/usr/bin", "LANG=C"};
    EXPECT_EQ(kernel_environment(base, ""), base);
    // An existing PATH is replaced where it stands, so the order of the other entries holds; with
    // none present, the new one is appended.
    EXPECT_EQ(kernel_environment(base, "/opt/bin:/usr/bin"),
              (std::vector<std::string>{"HOME=/h", "PATH=/opt/bin:/usr/bin", "LANG=C"}));
    EXPECT_EQ(kernel_environment({"HOME=/h"}, "/x"), (std::vector<std::string>{"HOME=/h", "PATH=/x"}));
    // The name must match up to the equals sign, so PATHX is untouched, and both PATH entries
    // collapse into one.
    EXPECT_EQ(kernel_environment({"PATHX=1", "PATH=/a", "PATH=/b"}, "/x"),
              (std::vector<std::string>{"PATHX=1", "PATH=/x"}));
}

TEST(KernelLaunch, PreparesPortsKeyAndConnectionFileForANewSession) {
    testing::TempDir root;
    std::ofstream(root.path() / "kernel.json") << R"({"interrupt_mode": "message"})";
    const auto runtime = root.path() / "runtime";
    KernelLaunch launch = prepare_kernel_launch("python3", root.path().string(), "/nb/a.ipynb", runtime);

    EXPECT_EQ(launch.working_dir, "/nb");
    EXPECT_TRUE(launch.interrupt_by_message);
    EXPECT_EQ(launch.connection_file, runtime / ("kernel-" + launch.session_id + ".json"));
    const ConnectionInfo& info = launch.connection;
    EXPECT_EQ((std::array<std::uint16_t, 5>{info.shell_port, info.iopub_port, info.stdin_port, info.control_port,
                                            info.hb_port}),
              launch.ports.ports);
    EXPECT_EQ(info.key.size(), 36u);
    EXPECT_NE(info.key, launch.session_id);
    EXPECT_EQ(info.kernel_name, "python3");
    EXPECT_EQ(read_connection_file(launch.connection_file), info);
    // The listeners are still held when the launch is returned, so the caller must close them just
    // before the spawn for the kernel to bind the ports.
    for (auto port : launch.ports.ports) EXPECT_FALSE(port_is_free(port));

    // Shares the runtime directory with the first launch, so distinct session ids also keep the
    // two connection files apart. Without a kernelspec directory the interrupt mode falls back to
    // not using messages.
    KernelLaunch second = prepare_kernel_launch("python3", std::nullopt, "", runtime);
    EXPECT_NE(second.session_id, launch.session_id);
    EXPECT_NE(second.connection.key, info.key);
    EXPECT_FALSE(second.interrupt_by_message);
    EXPECT_EQ(second.working_dir, "");
}

// The listing includes the descriptor the iterator itself holds open. It is counted on every call,
// so it cancels out when two counts are compared.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(KernelLaunch, ReleasesThePortsWhenTheRuntimeDirectoryCannotBeMade) {
    testing::TempDir root;
    std::ofstream(root.path() / "plain") << "x";
    // Taken after the stream above has closed its file, so only descriptors left behind by the
    // failed launch could change the second count.
    const std::size_t before = open_descriptors();
    EXPECT_EQ(
        testing::failure_of([&] { prepare_kernel_launch("k", std::nullopt, "", root.path() / "plain" / "rt"); }).kind,
        KernelErrorKind::io);
    EXPECT_EQ(open_descriptors(), before);  // the five listeners are closed again
}

}  // namespace
}  // namespace zarvo::kernel
