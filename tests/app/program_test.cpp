// The program itself: its version, and the window's GTK and WebKit side as a module loaded only
// when a window opens.

#include "driven_host.hpp"
#include "test_process.hpp"
#include "support/test_directories.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::filesystem::path program() {
    const char* dir = std::getenv("ZARVO_BINARY_DIR");
    return std::filesystem::path(dir ? dir : ".") / "src" / "zarvo";
}

struct Run {
    int status = -1;
    std::string output;
};

Run run(const std::string& command) {
    Run result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> chunk{};
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) result.output.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

TEST(Executable, ReportsItsVersion) {
    const auto version = run("'" + program().string() + "' --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "zarvo 0.1.1\n");
}

TEST(WindowModule, LoadsFromInsideTheProgramWithEverySymbolItNeeds) {
    const auto loaded = run("'" + program().string() + "' --has-window-host");
    EXPECT_EQ(loaded.status, 0) << loaded.output;
}

TEST(WindowModule, ACopyOfTheProgramAloneStillHasIt) {
    // The program is one file: copied elsewhere (or replaced by an update) it brings its window.
    const auto dir = zarvo::testing::make_temp_directory("zarvo-window-module");
    std::filesystem::copy_file(program(), dir / "zarvo");
    const auto copy = run("'" + (dir / "zarvo").string() + "' --has-window-host");
    EXPECT_EQ(copy.status, 0) << copy.output;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(dir);
}

TEST(WindowModule, NeitherTheHeadlessNorTheBrowserHostMapsGtkOrWebKit) {
    for (const char* flag : {"--headless", "--serve"}) {
        SCOPED_TRACE(flag);
        zarvo::testing::TemporaryDirectory dir;
        const auto host = zarvo::testing::start_host(flag, dir.path(), {"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
        // An answer means the host is up and serving; whatever it maps by then it maps for good.
        EXPECT_TRUE(host->call("get_shell_env_status", {}).contains("ok"));
        std::ifstream maps("/proc/" + std::to_string(host->pid()) + "/maps");
        std::stringstream text;
        text << maps.rdbuf();
        ASSERT_NE(text.str().find("libc.so"), std::string::npos) << "read no mappings";
        for (const char* library :
             {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libwebkitgtk", "libjavascriptcoregtk", "libsoup"}) {
            EXPECT_EQ(text.str().find(library), std::string::npos) << library << " is mapped";
        }
        host->quit(0);
        EXPECT_EQ(host->wait_exit(), 0);
    }
}

TEST(WindowModule, AWindowHostThatCannotLoadIsNamedWithTheLoadersReason) {
    // A library the window needs that the loader cannot use (here a truncated one found first on
    // the library path) stops the window's start with the loader's own words, before any display.
    const auto dir = zarvo::testing::make_temp_directory("zarvo-window-module");
    std::ofstream(dir / "libwebkit2gtk-4.1.so.0") << "not a library";
    const std::string environment = "env LD_LIBRARY_PATH='" + dir.string() + "' HOME='" + dir.string() + "' DISPLAY= ";
    for (const char* flags : {"", " --has-window-host"}) {
        SCOPED_TRACE(flags);
        const auto start = run(environment + "'" + program().string() + "'" + flags);
        EXPECT_EQ(start.status, 1);
        EXPECT_NE(start.output.find("zarvo: the window host cannot be loaded: " +
                                    (dir / "libwebkit2gtk-4.1.so.0").string() + ": file too short"),
                  std::string::npos)
            << start.output;
    }
    std::filesystem::remove_all(dir);
}
