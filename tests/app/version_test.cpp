/*
 * Runs the built zarvo binary through a shell, found under ZARVO_BINARY_DIR or else the working
 * directory, and checks its first output line and exit status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string zarvo_binary() {
    const char* dir = std::getenv("ZARVO_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/src/zarvo";
}

TEST(Executable, ReportsItsVersion) {
    FILE* pipe = ::popen((zarvo_binary() + " --version").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(std::string(line), "zarvo 0.1.1\n");
}

}  // namespace
