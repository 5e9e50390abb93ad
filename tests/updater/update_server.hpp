/*
 * Gives a test a live HTTPS server whose content it can replace at any time. Construction waits
 * for the child's first line, a JSON object with port, process id and authority file, on which
 * url() and `ca_file` depend.
 */
#pragma once
// Runs servers/update_server.py (Python's http.server and ssl on 127.0.0.1, with a certificate
// authority made by openssl in a temporary directory) for one test.
#include "support/test_directories.hpp"

#include <boost/json/parse.hpp>

#include <signal.h>
#include <stdio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zarvo::updater::testing {

inline std::string source_path(const std::string& relative) {
    // The environment variable takes precedence over the path compiled in.
    const char* source = std::getenv("ZARVO_SOURCE_DIR");
    return std::string(source ? source : ZARVO_TEST_SOURCE_DIR) + "/tests/updater/" + relative;
}

class UpdateServer {
public:
    UpdateServer() : dir_(zarvo::testing::make_temp_directory("zarvo-update")) {
        // With exec the shell becomes the Python process, so pclose waits for the server itself.
        // The paths are not quoted and must not contain spaces or shell characters.
        const std::string command =
            "exec /usr/bin/python3 " + source_path("servers/update_server.py") + " " + dir_.string();
        pipe_ = popen(command.c_str(), "r");
        if (!pipe_) throw std::runtime_error("could not start the update server");
        char line[4096];
        if (!fgets(line, sizeof line, pipe_)) throw std::runtime_error("the update server did not start");
        const auto info = boost::json::parse(line).as_object();
        port_ = static_cast<int>(info.at("port").as_int64());
        pid_ = static_cast<pid_t>(info.at("pid").as_int64());
        ca_file = std::string(info.at("ca").as_string());
    }
    ~UpdateServer() {
        // The signal must come before pclose, which blocks until the child has ended. The test for
        // a positive id matters because kill with 0 would signal the test's own process group.
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_) pclose(pipe_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

    /// Serves `bytes` at `path`.
    void put(const std::string& path, const std::string& bytes) const {
        // `path` must be relative, as in "updater/latest.json": joining a path that starts with a
        // slash would discard `dir_`. url() in contrast needs the leading slash.
        std::filesystem::create_directories((dir_ / "www" / path).parent_path());
        std::ofstream(dir_ / "www" / path, std::ios::binary) << bytes;
    }

    std::string ca_file;

private:
    std::filesystem::path dir_;
    FILE* pipe_ = nullptr;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace zarvo::updater::testing
